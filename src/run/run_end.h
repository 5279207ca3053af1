#pragma once
// How a run (and the program's modes without a window) can end, and the exit status of each
// end: one table (run_end.cpp) for the program, `last-run.json`, the metrics and --help.
// A new end is one enumerator here and one row in that table.
#include <string>

namespace plq {

// How a run ended: the rows of the run's table of ends.
enum class RunEnd {
  Installed,             // commands carried out, settings and history stored
  NothingToInstall,      // no module newer than the last installed one (or none at all)
  NoInstallation,        // the folder holds no installation (no KALVORA.INI): nothing was run
  DatabaseUnreadable,    // the installation's database could not be read
  ProxyUnusable,         // the proxy test failed
  NoCatalogue,           // the catalogue or the source could not be fetched, or was empty
  SignatureRefused,      // the source's signed manifest or key list was refused
  UpdaterReplaced,       // the updater replaced itself: start it again
  DownloadsFailed,       // one or more packages did not arrive intact
  UnpackingFailed,       // a package could not be unpacked or had no script
  CommandFailed,         // a command of a script failed
  AlreadyRunning,        // another run holds the installation or the updater's folder
  NotEnoughSpace,        // a file system lacks the room the run needs (before any change)
  UsersConnected,        // others are attached to the database (before any change)
  DatabaseBackupFailed,  // the database's backup failed or was incomplete (before any command)
  Stopped,               // a signal (SIGTERM, SIGINT, SIGHUP) stopped the run
  Failed,                // any other error (a broken catalogue, a failed replacement, ...)
  Restored,              // plq --restore: the installation is back before a restore point
  NothingToRestore,      // plq --restore: no restore point (or none of that name)
  RestoreRefused,        // plq --restore: files changed since the point, or a point damaged
};

// Exit statuses that belong to no run end.
inline constexpr int kExitOk = 0;                 // installed, or nothing to install
inline constexpr int kExitFailed = 1;             // failed, for any other reason
inline constexpr int kExitUsage = 2;              // bad options
inline constexpr int kExitRestart = 3;            // the updater replaced itself: start it again
inline constexpr int kExitAlreadyRunning = 4;     // another run holds the installation
inline constexpr int kExitNoInstallation = 5;     // no installation at the folder
inline constexpr int kExitNothingToRestore = 15;  // --restore, --verify: no restore point
inline constexpr int kExitRestoreRefused = 16;    // --restore: files changed since the point
inline constexpr int kExitSignalBase = 128;       // stopped: 128 + the signal's number
inline constexpr int kExitUpdatesWait = 100;      // --check: modules or a new updater wait

// The text of an end in `last-run.json` and the metrics ("installed", "stopped", ...).
const char* RunEndText(RunEnd end);

// The exit status after `end`. Stopped: 128 + the signal that stopped the run (SIGTERM's
// when none was received).
int ExitStatusFor(RunEnd end);

// The "Kilépési kód" lines of --help: every status with its ends, in Hungarian.
std::string ExitStatusHelp();

}  // namespace plq
