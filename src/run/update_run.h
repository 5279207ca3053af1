#pragma once
// The update run: one call that brings the chosen installation up to the newest modules of
// its version, writing every step to the host's log. The wizard's page 2 and the unattended
// mode drive the same run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_recovery.h"
#include "run/preflight.h"
#include "run/run_end.h"
#include "settings/shared_settings.h"

namespace plq {

class LogDocument;
class PackageStager;
class RunHost;
struct ModuleDescriptor;
struct ScriptsAhead;

// The log's head and installation block, and its closing lines (the log is saved), as every
// run and restore writes them.
void LogRunHead(LogDocument& log, const SharedSettings& settings);
// SaveRunLog: the closing lines, then the save; why it failed (logged too), or empty.
// ClaimRunLog: the line naming the saved file. LogRunClosing: both, the claim only after a save.
std::string SaveRunLog(LogDocument& log);
void ClaimRunLog(LogDocument& log);
void LogRunClosing(LogDocument& log);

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
  // What the installation is given (defined with Install).
  struct InstallSteps;
  // The checks before the first command, the program files' backups and the command list,
  // logged to `host`.
  void Install(RunHost& host, const InstallSteps& steps);
  // Install while the later modules of `stager` still unpack, with their scripts read
  // `ahead`; the log as Install after the whole unpacking would write it.
  void InstallWhileUnpacking(PackageStager& stager,
                             const std::function<void(const ModuleDescriptor&)>& staged,
                             const ScriptsAhead& ahead);
  void CheckSpace(const std::vector<SpaceNeed>& needs, RunHost& host);
  void CheckConnectedUsers(RunHost& host);
  // Ends the run as `end` before its first command, undoing what it did so far.
  [[noreturn]] void StopBeforeInstalling(RunEnd end);
  std::string DatabaseBackupFolder() const;
  void Finish();
  void Record(const std::string& logError);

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
