#pragma once
// The update run: one call that brings the chosen installation up to the newest modules of
// its version, writing every step to the host's log. The wizard's page 2 and the unattended
// mode drive the same run.
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_recovery.h"
#include "run/preflight.h"
#include "settings/shared_settings.h"

namespace plq {

class LogDocument;
class RunHost;

// How a run ended: the rows of the run's table of ends.
enum class RunEnd {
  Installed,             // commands carried out, settings and history stored
  NothingToInstall,      // no module newer than the last installed one (or none at all)
  DatabaseUnreadable,    // the installation's database could not be read
  ProxyUnusable,         // the proxy test failed
  NoCatalogue,           // the catalogue could not be fetched or was empty
  UpdaterReplaced,       // the updater replaced itself: start it again
  DownloadsFailed,       // one or more packages did not arrive intact
  UnpackingFailed,       // a package could not be unpacked or had no script
  CommandFailed,         // a command of a script failed
  AlreadyRunning,        // another run holds the installation or the updater's folder
  NotEnoughSpace,        // a file system lacks the room the run needs (before any change)
  UsersConnected,        // others are attached to the database (before any change)
  DatabaseBackupFailed,  // the database's backup failed or was incomplete (before any command)
  Failed,                // any other error (a broken catalogue, a failed replacement, ...)
  Restored,              // plq --restore: the installation is back before a restore point
  NothingToRestore,      // plq --restore: no restore point (or none of that name)
  RestoreRefused,        // plq --restore: files changed since the point, or a point damaged
};

// The text of an end for messages ("installed", "database not readable", ...).
const char* RunEndText(RunEnd end);

// The log's head and installation block, and its closing lines (the log is saved), as every
// run and restore writes them.
void LogRunHead(LogDocument& log, const SharedSettings& settings);
void LogRunClosing(LogDocument& log);

// The exit status for a run that ended this way.
int ExitStatusFor(RunEnd end);

class UpdateRun {
 public:
  // `settings` are the shared settings loaded when page 1 was left; the run reads and
  // advances them (LastUpd). Nothing is done before Run.
  UpdateRun(RunHost& host, const WizardState& wizard, SharedSettings& settings);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Runs every step, then the final steps that run in every case. Returns normally, throws
  // SilentAbort when the run stopped after reporting, or rethrows the error no step caught.
  void Run();

  // How the run ended (valid after Run, whichever way it left).
  RunEnd End() const { return end_; }

 private:
  struct State;
  bool TakeLocks();
  void Recover();
  void EndTransaction(bool rollback);
  void Commit();
  void FinishRestorePoint();
  void Steps();
  void CheckSpace(const std::vector<SpaceNeed>& needs);
  void CheckConnectedUsers();
  std::string DatabaseBackupFolder() const;
  void Finish();
  void Record();

  RunHost& host_;
  SharedSettings& settings_;
  std::unique_ptr<State> state_;
  RunEnd end_ = RunEnd::Failed;
};

// At a start, before anything else (the check of the installation's INI included): undoes
// what a run interrupted in `updaterFolder` left there and in the installation it was
// updating, and what one left in `systemFolder` when given, unless another run holds them.
// What was done is kept for the next run's log.
RollbackReport RecoverAtStart(const std::string& updaterFolder,
                              const std::string& systemFolder = "");

// The function the wizard's page 2 calls.
void RunUpdate(RunHost& host, const WizardState& wizard, SharedSettings& settings);

}  // namespace plq
