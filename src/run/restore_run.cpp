/*
 * Carries out four commands on restore points: going back, listing, verifying and releasing held
 * modules. Each starts with Prepare, so it sees the settings and folders as a run does. RunRestore
 * and ReleaseHeld change the installation and take the run locks first; the other two only read
 * and take none. RunRestore sends the work to the files or to the database, reduces the outcome to
 * a RunEnd, and derives the exit status, the run record and the metrics from that.
 * RestoreRequestFor and LogRestoreOutcome also serve the recalls.
 */
#include "run/restore_run.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <ostream>
#include <vector>

#include "journal/run_lock.h"
#include "platform/data_protection.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "platform/paths.h"
#include "restore/hold.h"
#include "restore/restore.h"
#include "restore/restore_store.h"
#include "restore/texts.h"
#include "run/database_copy.h"
#include "run/run_record.h"
#include "run/terminal_host.h"
#include "run/texts.h"
#include "run/unattended_run.h"
#include "run/update_run.h"
#include "settings/service_config.h"
#include "settings/system_ini.h"
#include "settings/updater_program.h"
#include "uilib/file_util.h"
#include "uilib/formats.h"

namespace plq {

namespace {

namespace text = restore_text;

// The settings as a run has them, every folder in its one whole form.
bool Prepare(const CommandLine& options, std::ostream& err, SharedSettings& settings) {
  WizardState wizard;
  if (!PrepareUnattended(options, err, wizard, settings)) return false;
  // Done once PrepareUnattended has filled the folders in, so that the locks, the restore points
  // and the record all name a folder in the same way.
  for (std::string* folder :
       {&settings.systemFolder, &settings.updaterFolder, &settings.updateFolder,
        &settings.stagingFolder, &settings.logFolder, &settings.restoreFolder})
    *folder = RealFolder(*folder);
  return true;
}

// Both folders' run locks, as a run takes them; false (after the run's message on `err`)
// when another run holds one.
bool TakeLocks(const SharedSettings& settings, std::ostream& err,
               std::vector<std::unique_ptr<RunLock>>& locks) {
  // One lock can cover both folders. Then no second one is asked for, so that this run does not
  // stand in its own way.
  for (const std::string* folder : {&settings.updaterFolder, &settings.systemFolder}) {
    bool covered = false;
    for (const auto& lock : locks) covered = covered || lock->Covers(*folder);
    if (covered) continue;
    auto lock = RunLock::TryTake(*folder);
    if (!lock) {
      // Compared by address, not by text: the message depends on which setting the folder came
      // from, even if both hold the same path.
      err << (folder == &settings.systemFolder ? "Ezen a telepítésen már fut egy frissítés!"
                                               : "Ebből a mappából már fut egy frissítés!")
          << "\n"
          << *folder << std::endl;
      // A lock already taken stays in `locks` until the caller's vector is destroyed.
      return false;
    }
    locks.push_back(std::move(lock));
  }
  return true;
}

std::string PointDate(const RestorePoint& p) {
  return FormatDateTime(DateTime::FromUnix(p.created));
}

int FileCount(const RestorePoint& p) {
  return static_cast<int>(p.files);
}

// A history value as the log shows it: "(nincs)" when the INI had none.
std::string HistoryOf(const RestorePoint& p, const std::string& key) {
  // `present` tells a value that was there but empty, which is returned as it is, from one the INI
  // did not have.
  for (const HistoryValue& h : p.history)
    if (h.key == key && h.present) return h.value;
  return text::kNoValue;
}

// The modules of a point; "-" for a run that delivered only the installation's own package.
std::string ModulesOf(const RestorePoint& p) {
  return p.modules.empty() ? "-" : JoinModules(p.modules);
}

}  // namespace

// Used by the restore command and by the recall, so both go back under the same conditions.
// Nothing is resolved here: `settings` must already hold whole folders. The recall names a point
// and does not force; the command passes its own options on, where `toPoint` may be empty.
RestoreRequest RestoreRequestFor(const SharedSettings& settings, const std::string& toPoint,
                                 bool force) {
  RestoreRequest request;
  request.updaterFolder = settings.updaterFolder;
  request.systemFolder = settings.systemFolder;
  request.systemIni = SystemIniPath(settings);
  request.workFolders = {settings.updateFolder, settings.stagingFolder, settings.logFolder};
  request.toPoint = toPoint;
  request.force = force;
  return request;
}

// Logs the block for an outcome and gives the run's end. Five results become three ends:
// NothingToRestore and UnknownPoint give NothingToRestore, Damaged and Refused give
// RestoreRefused, and Restored alone goes on below the switch. A caller that needs the finer
// difference must look at `o.result`. `toPoint` is used only in the message for an unknown point.
RunEnd LogRestoreOutcome(LogDocument& log, const RestoreOutcome& o, const std::string& toPoint) {
  using Result = RestoreOutcome::Result;
  switch (o.result) {
    case Result::NothingToRestore:
      log.AddInf("");
      log.AddInf(text::kNothing, true);
      return RunEnd::NothingToRestore;
    case Result::UnknownPoint:
      log.AddInf("");
      log.AddErr(Fmt(text::kUnknownPoint, toPoint), true);
      return RunEnd::NothingToRestore;
    case Result::Damaged:
      log.AddErr("");
      log.AddErr(text::kDamaged, true);
      for (const std::string& d : o.damaged) log.AddErr(d);
      log.AddErr(text::kDamagedAdvice);
      return RunEnd::RestoreRefused;
    case Result::Refused:
      log.AddErr("");
      log.AddErr(text::kRefused, true);
      for (const std::string& path : o.changed) log.AddErr(" - " + path);
      log.AddErr(text::kRefusedAdvice);
      return RunEnd::RestoreRefused;
    case Result::Restored:
      break;
  }
  for (const RestorePoint& p : o.undone)
    log.AddDef(Fmt(text::kPointLine, p.id, PointDate(p), ModulesOf(p)));
  // For a refused outcome these files were what stopped it; for a restored one they are what the
  // restore went ahead in spite of.
  if (!o.changed.empty()) {
    log.AddErr(text::kForced, true);
    for (const std::string& path : o.changed) log.AddErr(" - " + path);
  }
  // Whatever is neither Restored nor Removed is logged as a removed folder, so a new kind needs a
  // branch of its own here.
  for (const RestoreAction& a : o.actions) {
    const char* line = a.kind == RestoreAction::Kind::Restored  ? text::kFileRestored
                       : a.kind == RestoreAction::Kind::Removed ? text::kFileRemoved
                                                                : text::kFolderRemoved;
    log.AddDef(Fmt(line, a.path));
  }
  log.AddDef("");
  // The points undone come newest first, so the last one holds the history values from before them
  // all. A Restored outcome must therefore name at least one point, as back() needs an element.
  const RestorePoint& oldest = o.undone.back();
  log.AddInf(Fmt(text::kHistoryBack, HistoryOf(oldest, "LastUpd"), HistoryOf(oldest, "LastReg")));
  log.AddInf(Fmt(text::kHeldNow, JoinModules(o.held)));
  log.AddInf(text::kReleaseHint);
  log.AddInf("");
  log.AddInf(text::kRestored, true);
  return RunEnd::Restored;
}

namespace {

// `--restore --database`: the database's backup of the newest point that holds one (or of
// the point `--to` names) goes back in the database's place. The point stays: its files
// can still be restored.
RunEnd RestoreDatabaseOf(const SharedSettings& settings, const CommandLine& options,
                         const ServiceConfig& service, RunHost& host) {
  LogDocument& log = host.Log();
  const RestorePoints found = ListRestorePoints(settings.updaterFolder, settings.systemFolder,
                                                false, "", PointDetail::Head);
  const RestorePoint* chosen = nullptr;
  // The first match is taken, which is the newest one only because the points are listed newest
  // first.
  for (const RestorePoint& p : found.points) {
    if (!options.toPoint.empty() && p.id != options.toPoint) continue;
    // A point named by the user is taken even when it holds no backup. RestoreDatabases then
    // reports NothingSaved for that very point, and no other state is put back in its place.
    if (!options.toPoint.empty() || !ReadSavedDatabases(p.folder + "database/").empty()) {
      // Points into `found`, which stays unchanged until the function returns.
      chosen = &p;
      break;
    }
  }
  // Without restore points ("RestorePoints" 0) a run keeps its backup beside where they
  // would be.
  std::string folder =
      RestorePointsFolder(settings.updaterFolder, settings.systemFolder) + "database/";
  if (chosen) {
    folder = chosen->folder + "database/";
    log.AddDef(Fmt(texts::kDatabaseFromPoint, chosen->id, PointDate(*chosen)));
  } else if (!options.toPoint.empty() || ReadSavedDatabases(folder).empty()) {
    // Either the named point does not exist or there is no backup in the points or beside them. A
    // backup beside them is not used for a named point, since it is not the state that was asked
    // for.
    log.AddInf("");
    if (options.toPoint.empty())
      log.AddErr(texts::kNoDatabaseBackup, true);
    else
      log.AddErr(Fmt(text::kUnknownPoint, options.toPoint), true);
    return RunEnd::NothingToRestore;
  }
  switch (RestoreDatabases(folder, service, host)) {
    case DatabaseRestoreRefusal::None:
      return RunEnd::Restored;
    case DatabaseRestoreRefusal::NothingSaved:
      log.AddInf("");
      // The folder beside the points has no id, so its path is named instead.
      log.AddErr(Fmt(texts::kNoDatabaseBackupInPoint, chosen ? chosen->id : folder), true);
      return RunEnd::NothingToRestore;
    case DatabaseRestoreRefusal::UsersConnected:
      return RunEnd::UsersConnected;
    case DatabaseRestoreRefusal::NotHere:
      return RunEnd::RestoreRefused;
  }
  // Each case above returns, so only a refusal without a case gets here and counts as a failure.
  return RunEnd::Failed;
}

}  // namespace

// Runs in a fixed order: settings, locks, log, the restore itself, then the record. The early
// returns come before the log is opened, so a start without an installation or beside another run
// leaves no log and no record. After that point each ordinary way through, an exception in the
// restore included, reaches the record and the closing lines.
int RunRestore(const CommandLine& options, std::ostream& out, std::ostream& err) {
  SharedSettings settings;
  if (!Prepare(options, err, settings)) return kExitNoInstallation;
  // Declared before the host and held to the end, so the record and the metrics are written under
  // the locks too.
  std::vector<std::unique_ptr<RunLock>> locks;
  if (!TakeLocks(settings, err, locks)) return kExitAlreadyRunning;

  TerminalHost host(out, err, {});
  LogDocument& log = host.Log();
  const std::time_t started = std::time(nullptr);
  LogRunHead(log, settings);
  // The folder has to exist before the log is saved into it.
  MakeFolders(settings.logFolder);
  log.SaveLog(Fmt("%srestore(%s).rtf", settings.logFolder, FormatShortDate(DateTime::Now())));
  log.AddInf(text::kRestoring, true);

  // Stays Failed unless a result replaces it, so an exception needs no flag of its own.
  RunEnd end = RunEnd::Failed;
  // Declared outside the try because the record below reads both. If loading the configuration
  // throws, `service` keeps its defaults and `outcome` names no undone points.
  RestoreOutcome outcome;
  ServiceConfig service;
  try {
    auto protection = MachineDataProtection();
    // Loaded for a restore of files as well, since the place of the metrics file comes from it.
    service = LoadServiceConfig(OpenUpdaterIni(), *protection);
    if (options.database) {
      end = RestoreDatabaseOf(settings, options, service, host);
    } else {
      outcome = RestoreInstallation(RestoreRequestFor(settings, options.toPoint, options.force));
      end = LogRestoreOutcome(log, outcome, options.toPoint);
    }
  } catch (const std::exception& e) {
    // Whatever was changed is rolled back already (or at the next start, after a stop).
    log.AddErr("");
    log.AddErr(text::kFailed, true);
    log.AddErr(MessageOf(e));
  }

  RunRecord r;
  r.end = end;
  r.exitStatus = ExitStatusFor(end);
  r.started = started;
  r.ended = std::time(nullptr);
  r.installation = settings.systemFolder;
  // After a database restore the end may be Restored too, but `outcome` was not touched, so no
  // modules are listed.
  if (end == RunEnd::Restored)
    for (const RestorePoint& p : outcome.undone)
      r.modulesRestored.insert(r.modulesRestored.end(), p.modules.begin(), p.modules.end());
  r.logFile = log.logFileName;
  // A try of its own: the restore is over by now, so a record that cannot be written gives a
  // warning and leaves the exit status as it was. The metrics are then left out as well, because
  // they come second.
  try {
    WriteRunRecord(settings.logFolder, r);
    const std::string metrics = MetricsFilePath(service.metricsFile, settings.updaterFolder);
    if (!metrics.empty()) WriteRunMetrics(metrics, r);
  } catch (const std::exception& e) {
    log.AddErr(std::string("Figyelmeztetés! A futás eredménye nem írható: ") + MessageOf(e));
  }
  LogRunClosing(log);
  return r.exitStatus;
}

// Writes one line for each point with tabs between id, date, modules, number of files and size.
// Damaged points go to `err`, so a script that reads `out` gets only lines of this form or the
// text that there are none.
int ListRestore(const CommandLine& options, std::ostream& out, std::ostream& err) {
  SharedSettings settings;
  if (!Prepare(options, err, settings)) return kExitNoInstallation;
  const RestorePoints found = ListRestorePoints(settings.updaterFolder, settings.systemFolder,
                                                false, "", PointDetail::Head);
  for (const std::string& d : found.damaged)
    err << TerminalText(text::kDamaged) << "\n" << TerminalText(d) << "\n";
  // With damaged points only, this text would be wrong; the function then lists nothing and ends
  // with the failed status.
  if (found.points.empty() && found.damaged.empty()) {
    out << text::kNoPoints << std::endl;
    return kExitNothingToRestore;
  }
  for (const RestorePoint& p : found.points)
    out << p.id << '\t' << PointDate(p) << '\t' << ModulesOf(p) << '\t'
        << Fmt(text::kFiles, FileCount(p)) << '\t' << FormatByteSize(static_cast<double>(p.bytes))
        << "\n";
  out.flush();
  // Failed even when other points were listed, so that a caller looking only at the status learns
  // of the damage.
  return found.damaged.empty() ? kExitOk : kExitFailed;
}

// Compares the installation with what its restore points recorded, writes a line for each
// difference and a closing sentence, and changes nothing. Success means no differences and no
// damaged point.
int VerifyRestore(const CommandLine& options, std::ostream& out, std::ostream& err) {
  SharedSettings settings;
  if (!Prepare(options, err, settings)) return kExitNoInstallation;
  // Not limited to the heads as in the other functions here, because the comparison needs the
  // points' files.
  const RestorePoints found = ListRestorePoints(settings.updaterFolder, settings.systemFolder);
  for (const std::string& d : found.damaged)
    err << TerminalText(text::kDamaged) << "\n" << TerminalText(d) << "\n";
  if (found.points.empty()) {
    out << text::kNoPoints << std::endl;
    // No points at all means nothing to restore; only damaged ones mean a failure.
    return found.damaged.empty() ? kExitNothingToRestore : kExitFailed;
  }
  std::vector<VerifyFinding> findings;
  try {
    findings = VerifyInstallation(found.points);
  } catch (const std::exception& e) {
    err << "plq: " << TerminalText(MessageOf(e)) << std::endl;
    return kExitFailed;
  }
  int files = 0;
  // Added up over the points, so a file that two of them record counts twice: points with 10, 5
  // and 5 files give 20.
  for (const RestorePoint& p : found.points) files += FileCount(p);
  for (const VerifyFinding& f : findings)
    out << (f.kind == VerifyFinding::Kind::Changed   ? text::kVerifyChanged
            : f.kind == VerifyFinding::Kind::Missing ? text::kVerifyMissing
                                                     : text::kVerifyUnexpected)
        << '\t' << f.path << "\n";
  if (findings.empty())
    out << Fmt(text::kVerifyAllSame, files, static_cast<int>(found.points.size())) << "\n";
  else
    out << Fmt(text::kVerifyDifferent, static_cast<int>(findings.size())) << "\n";
  out.flush();
  // Without findings a damaged point still fails the command, since it had no part in the
  // comparison.
  return findings.empty() && found.damaged.empty() ? kExitOk : kExitFailed;
}

// Moves modules from the held list to the released one, either those named or, without names, all
// that are held. The lists are changed in memory, written once, and reported only after that, so
// no module is announced as released when the write failed. The run locks keep a run from working
// with the INI meanwhile.
int ReleaseHeld(const CommandLine& options, std::ostream& out, std::ostream& err) {
  SharedSettings settings;
  if (!Prepare(options, err, settings)) return kExitNoInstallation;
  std::vector<std::unique_ptr<RunLock>> locks;
  if (!TakeLocks(settings, err, locks)) return kExitAlreadyRunning;
  const std::string ini = SystemIniPath(settings);
  ModuleHolds holds = ReadModuleHolds(ini);
  // Names given while nothing is held do not stop here: each still gets its own message and the
  // failed status.
  if (holds.held.empty() && options.modules.empty()) {
    out << text::kNothingHeld << std::endl;
    return kExitOk;
  }
  // A copy, not a reference: the loop erases from `holds.held` while it walks through these names.
  const std::vector<std::string> names = options.modules.empty() ? holds.held : options.modules;
  int status = kExitOk;
  std::vector<std::string> released;
  for (const std::string& name : names) {
    const auto it = std::find(holds.held.begin(), holds.held.end(), name);
    if (it == holds.held.end()) {
      err << Fmt(text::kNotHeld, name) << std::endl;
      // The other names are still released. With A and B held and the names A, A and C, the first
      // A is released, the second A and C are reported as not held, and the command ends as
      // failed.
      status = kExitFailed;
      continue;
    }
    holds.held.erase(it);
    // A module released before and held again since may still be in this list; it is not entered
    // twice.
    if (std::find(holds.released.begin(), holds.released.end(), name) == holds.released.end())
      holds.released.push_back(name);
    released.push_back(name);
  }
  try {
    WriteModuleHolds(ini, holds);
  } catch (const std::exception& e) {
    err << "plq: " << TerminalText(MessageOf(e)) << std::endl;
    return kExitFailed;
  }
  for (const std::string& name : released) out << Fmt(text::kReleased, name) << "\n";
  out.flush();
  return status;
}

}  // namespace plq
