#pragma once
// The program's command line. Without arguments plq is the wizard; the other modes serve
// administrators and scripts.
#include <optional>
#include <string>
#include <vector>

namespace plq {

struct CommandLine {
  enum class Mode {
    Wizard,
    Unattended,
    Check,
    Restore,
    RestoreList,
    Verify,
    Release,
    SetSecret,
    Help,
    Version,
    Invalid
  };
  Mode mode = Mode::Wizard;
  // --unattended and --check: the installation folder, the source folder or the Internet;
  // --unattended also cbDel.
  std::optional<std::string> system;
  std::optional<std::string> source;
  bool internet = false;
  bool clearHistory = false;
  // --restore: the point to go back before (--to), and --force over changed files.
  std::string toPoint;
  bool force = false;
  // --restore --database: the database's backup of the point, not the files.
  bool database = false;
  // --release: the modules to let go (none: every held one).
  std::vector<std::string> modules;
  // --set-secret NAME
  std::string secretName;
  // Mode::Invalid: what was wrong, for standard error.
  std::string error;
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

// Exit statuses of the modes without a window.
inline constexpr int kExitOk = 0;                 // the installation is current
inline constexpr int kExitFailed = 1;             // the run failed
inline constexpr int kExitUsage = 2;              // bad options, or no installation at the folder
inline constexpr int kExitRestart = 3;            // the updater replaced itself: start it again
inline constexpr int kExitAlreadyRunning = 4;     // another run holds the installation
inline constexpr int kExitNotEnoughSpace = 12;    // a file system lacks room (pre-flight)
inline constexpr int kExitUsersConnected = 13;    // others are attached to the database
inline constexpr int kExitBackupFailed = 14;      // the database's backup failed
inline constexpr int kExitNothingToRestore = 15;  // --restore: no restore point
inline constexpr int kExitRestoreRefused = 16;    // --restore: files changed since the point
inline constexpr int kExitUpdatesWait = 100;      // --check: modules or a new updater wait

}  // namespace plq
