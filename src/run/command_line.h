#pragma once
// The program's command line. Without arguments plq is the wizard; the other modes serve
// administrators and scripts. Options come in any order, as "--name value" or "--name=value";
// the table in command_line.cpp lists them (a new option is one row there and one field here).
#include <optional>
#include <string>
#include <vector>

#include "run/run_end.h"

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
  // --unattended also cbDel. --restore, --verify and --release take --system too.
  std::optional<std::string> system;
  std::optional<std::string> source;
  bool internet = false;
  bool clearHistory = false;
  // --check --json: one JSON document instead of the lines.
  bool json = false;
  // --restore: the point to go back before (--to), and --force over changed files.
  std::string toPoint;
  bool force = false;
  // --restore --database: the database's backup of the point, not the files.
  bool database = false;
  // --release: the modules to let go (none: every held one), the arguments that are no
  // options.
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

}  // namespace plq
