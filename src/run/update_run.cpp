#include "run/update_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "journal/backups.h"
#include "journal/run_lock.h"
#include "journal/texts.h"
#include "packages/catalogue.h"
#include "packages/command_script.h"
#include "packages/move_plan.h"
#include "packages/package_preview.h"
#include "packages/parallel_staging.h"
#include "packages/run_flags.h"
#include "packages/script_bounds.h"
#include "packages/staging.h"
#include "platform/codepage.h"
#include "platform/data_protection.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/free_memory.h"
#include "platform/free_space.h"
#include "platform/halt_point.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "platform/stop_request.h"
#include "platform/system_facts.h"
#include "report/compressed_value.h"
#include "report/database_backup.h"
#include "report/fb_client.h"
#include "report/installation_facts.h"
#include "report/notification.h"
#include "report/read_installation.h"
#include "report/system_info.h"
#include "restore/hold.h"
#include "restore/point_writer.h"
#include "restore/restore_store.h"
#include "restore/texts.h"
#include "run/database_copy.h"
#include "run/installation_package.h"
#include "run/module_rules.h"
#include "run/preflight.h"
#include "run/recall.h"
#include "run/retention.h"
#include "run/run_record.h"
#include "run/texts.h"
#include "run/unattended_run.h"
#include "run/updater_package.h"
#include "settings/save_settings.h"
#include "settings/service_config.h"
#include "settings/system_ini.h"
#include "settings/updater_program.h"
#include "transfer/download_client.h"
#include "transfer/net_error.h"
#include "transfer/proxy_settings.h"
#include "transfer/signed_source.h"
#include "transfer/source_location.h"
#include "transfer/transfer_bounds.h"
#include "trust/verified_copy.h"
#include "uilib/file_util.h"
#include "uilib/log_document.h"
#include "uilib/quiet_run_host.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"
#include "uilib/words.h"

namespace plq {

namespace {

// The run's numbered messages.
constexpr int kNoDownload = 64146;      // "Nincs letölthető frissítés!"
constexpr int kPackageLine = 64149;     // " - %s méret:%d byte"
constexpr int kWrongSize = 64150;       // "   Hibás csomagméret (%d byte)!"
constexpr int kBadPackages = 64151;     // "A letöltés hibás csomakokat tartalmaz (err:%d)!"
constexpr int kTryLater = 64152;        // "Ismételje meg a műveletet később!"
constexpr int kReportFile = 64156;      // "A frissítés jelentése megtalálható ...\r\n%s"
constexpr int kChecking = 64162;        // "Frissítések vizsgálata..."
constexpr int kDownloading = 64163;     // "Csomagok letöltése..."
constexpr int kUnpacking = 64164;       // "Csomagok kibontása..."
constexpr int kInstalling = 64165;      // "Telepítés..."
constexpr int kDatabaseFailed = 64167;  // "Hiba az adatbázis megnyitása közben !"
constexpr int kUnpackFailed = 64169;    // "Hiba! Sikertelen kibontás!"
constexpr int kProxyFailed = 64171;     // "Hibás proxy beállítás!"
constexpr int kRebuildNeeded = 64174;   // "Az adatbázis újraépítése szükséges!"
constexpr int kNoUpdate = 64175;        // "Nem található frissítés (v:%s)!"

constexpr int kRuleWidth = 72;

std::string Rule() {
  return CharString('-', kRuleWidth);
}

// The run's log file: "update(<today>).rtf" in the log folder (the log picks a free name).
std::string LogFileNameFor(const SharedSettings& settings) {
  return Fmt("%supdate(%s).rtf", settings.logFolder, FormatShortDate(DateTime::Now()));
}

// A catalogue's package name that stays inside the folder it is put in. A name that would
// not is never looked up, downloaded or deleted: the module simply fails.
bool IsSafePackageName(const std::string& name) {
  try {
    CheckRelativeName(name);
  } catch (const Error&) {
    return false;
  }
  return name.find_first_of("/\\") == std::string::npos;
}

// An INI that exists must be a file this run can read: its defaults in its place would
// install with settings nobody chose, and fail only when the run writes it at its end.
void CheckSettingsFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // a missing INI means its defaults
    throw OsError(errno, FileAction::Read, path);
  }
  if (!S_ISREG(st.st_mode)) throw Error(Fmt(texts::kSettingsNotAFile, path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OsError(errno, FileAction::Open, path);
  ::close(fd);
}

// What a recovery at the wizard's start did, for the log of the run that follows.
RollbackReport pendingRecovery;

void Add(RollbackReport& to, const RollbackReport& r) {
  to.restored += r.restored;
  to.removed += r.removed;
  to.tempFiles += r.tempFiles;
  to.failed += r.failed;
  to.rolledBack = to.rolledBack || r.rolledBack;
  to.committed = to.committed || r.committed;
  to.pending = to.pending || r.pending;
  if (!r.damaged.empty()) to.damaged = r.damaged;
  if (!r.installation.empty()) to.installation = r.installation;
}

// The block that tells what undoing a run did.
void LogRollback(LogDocument& log, const std::string& headline, const RollbackReport& r) {
  log.AddInf(headline, true);
  log.AddDef(Fmt(" - visszaállított állományok: %d", r.restored));
  log.AddDef(Fmt(" - eltávolított új állományok: %d", r.removed));
  if (r.tempFiles > 0) log.AddDef(Fmt(" - törölt ideiglenes állományok: %d", r.tempFiles));
  if (r.failed > 0) {
    log.AddErr(Fmt("Hiba! %d változás nem állítható vissza!", r.failed), true);
    log.AddErr("A visszaállítást a következő indítás megismétli.");
  }
  log.AddDef("");
}

// Locks `folder` unless one of `locks` covers it already; false when another run holds it,
// or when its lock file's place holds something that cannot be locked (then `refusal`, when
// given, gets the reason).
bool LockFolder(const std::string& folder, std::vector<std::unique_ptr<RunLock>>& locks,
                std::string* refusal = nullptr) {
  for (const auto& lock : locks)
    if (lock->Covers(folder)) return true;
  std::unique_ptr<RunLock> lock;
  try {
    lock = RunLock::TryTake(folder);
  } catch (const LockRefused& e) {
    if (refusal) *refusal = e.what();
    return false;
  }
  if (!lock) return false;
  locks.push_back(std::move(lock));
  return true;
}

// The block of a run broken off by an error: the headline, then why.
void LogBroken(LogDocument& log, const std::string& why) {
  log.AddErr("");
  log.AddErr("Hiba! A frissítés megszakadt!", true);
  log.AddErr(why);
}

// The block of a start's recovery: what was undone or finished, a journal left for later,
// or one that was not acted on.
void LogRecovery(LogDocument& log, const RollbackReport& r) {
  if (r.rolledBack)
    LogRollback(log, journal_text::kInterruptedUndone, r);
  else if (r.committed)
    LogRollback(log, journal_text::kInterruptedClosed, r);
  if (r.pending) {
    log.AddErr(journal_text::kPending, true);
    log.AddErr(r.installation);
    log.AddErr(journal_text::kPendingAdvice);
    log.AddDef("");
  }
  if (!r.damaged.empty()) {
    log.AddErr("");
    log.AddErr(journal_text::kDamaged, true);
    log.AddErr(r.damaged);
    log.AddErr(journal_text::kDamagedAdvice);
    log.AddDef("");
  }
}

// Throws when a lock file was removed or replaced behind the run's back: another run may
// have started meanwhile, so this one must not commit.
void CheckLocks(const std::vector<std::unique_ptr<RunLock>>& locks) {
  for (const auto& lock : locks)
    if (!lock->Intact()) throw Error(journal_text::LockLost(lock->Path()));
}

// Puts right what an interrupted run left in the updater's folder and in the installation
// (`systemFolder` may be empty: the updater folder's journal names its installation): undoes
// an uncommitted journal, removes the temporary files of writes cut short, and gives the
// program files of a committed run that stopped before its final steps their names back.
// The caller holds the updater folder's lock; the others are taken here when free.
RollbackReport RecoverFolders(const std::string& updaterFolder, const std::string& systemFolder,
                              std::vector<std::unique_ptr<RunLock>>& locks) {
  auto lockPartner = [&locks](const std::string& partner) { return LockFolder(partner, locks); };
  RollbackReport r;
  if (!systemFolder.empty() && LockFolder(systemFolder, locks))
    Add(r, RecoverFolder(systemFolder, lockPartner));
  const RollbackReport second = RecoverFolder(updaterFolder, lockPartner);
  // The second pass over the same run finished what the first could not: nothing is left.
  if (second.rolledBack && second.failed == 0 && second.installation == r.installation)
    r.failed = 0;
  Add(r, second);
  // A journal that was not acted on leaves everything as it is for the administrator.
  if (!r.damaged.empty()) return r;
  const std::string installation = r.installation.empty() ? systemFolder : r.installation;
  if (!installation.empty() && LockFolder(installation, locks)) {
    // After an interrupted run everywhere below it; else where a settings write may have
    // left one.
    r.tempFiles += RemoveTempFiles(installation, r.rolledBack);
  }
  // Wherever plq writes: its folder, the package cache, the staging, the log folder and
  // the registry store's folder.
  r.tempFiles += RemoveTempFiles(updaterFolder, false);
  for (const char* work : {"update/", "updlog/"})
    r.tempFiles += RemoveTempFiles(updaterFolder + work, false);
  r.tempFiles += RemoveTempFiles(updaterFolder + "updtmp/", true);
  try {
    // Under the store's own lock: a run on another installation may be writing it now.
    FolderLock registryLock(RegistryDir());
    r.tempFiles += RemoveTempFiles(RealFolder(RegistryDir()), false);
  } catch (const Error&) {
    // No store folder yet (or none to lock): no write of it was cut short either.
  }
  return r;
}

// How a run that installs nothing ends after the vendor's recalls: a refused (or failed)
// restore is the end monitoring must see, a restore is one too, else nothing to install.
RunEnd RecallEnd(const std::vector<RecallResult>& recalls) {
  RunEnd end = RunEnd::NothingToInstall;
  for (const RecallResult& r : recalls) {
    if (r.kind == RecallResult::Kind::Refused || r.kind == RecallResult::Kind::Damaged)
      return RunEnd::RestoreRefused;
    if (r.kind == RecallResult::Kind::Failed) return RunEnd::Failed;
    if (r.kind == RecallResult::Kind::Restored) end = RunEnd::Restored;
  }
  return end;
}

// The host of what the run does while the unpacking block is still being shown: its lines
// wait in a document of their own until the block is whole; the gauge and the step lines
// stay the unpacking's.
class WaitingLines : public RunHost {
 public:
  explicit WaitingLines(RunHost& host) : host_(host) { TakeLogFonts(log_, host.Log()); }
  LogDocument& Log() override { return log_; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t) override {}
  void ProcessEvents() override { host_.ProcessEvents(); }
  void SetBusy(bool busy) override { host_.SetBusy(busy); }
  void ShowError(const std::string& message, const std::string& details) override {
    host_.ShowError(message, details);
  }
  std::optional<bool> AskToGoOn(const std::string& text, const std::string& details) override {
    return host_.AskToGoOn(text, details);
  }

 private:
  RunHost& host_;
  LogDocument log_;
};

// The run's own folder, emptied and removed whole: only its parent's name is resolved, so
// that a link planted in its place is dropped at the run's start, never followed.
std::string OwnFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return RealFolder(folder);
  return RealFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1)) + leaf + "/";
}

void LogUnpackFailure(LogDocument& log, const SharedSettings& settings, const StageFailure& e) {
  log.AddErr("");
  log.AddErr(LoadStr(kUnpackFailed), true);
  log.AddErr(settings.updateFolder + e.Module().PackageFile);
  log.AddErr(e.what());
}

// For tests only: PLQ_OVERLAP=off makes the commands wait for the last package, and
// PLQ_OVERLAP_NOTE names a file that gets "overlap" or "wait" for each run.
bool OverlapTurnedOff() {
  const char* value = std::getenv("PLQ_OVERLAP");
  return value && std::string_view(value) == "off";
}

void NoteOverlap(bool overlap) {
  if (const char* file = std::getenv("PLQ_OVERLAP_NOTE"))
    std::ofstream(file, std::ios::app) << (overlap ? "overlap\n" : "wait\n");
}

}  // namespace

// The modules' scripts read from their packages: the command list without its duplicates,
// where each module's entries end in it, and what each package unpacks.
struct ScriptsAhead {
  std::vector<std::string> names;  // the modules'
  std::vector<std::size_t> ends;
  std::vector<std::int64_t> bytes;
  std::int64_t totalBytes = 0;
};

namespace {

// The scripts read ahead when the commands may run while later packages unpack with the
// result a run that waits for the last one has; nothing where it could differ.
std::optional<ScriptsAhead> ReadScriptsAhead(const ModuleList& modules, const PackageStager& stager,
                                             const SharedSettings& settings,
                                             const ServiceConfig& service, const RunFlags& flags,
                                             const SourceManifest* manifest,
                                             CommandList& commands) {
  // With one worker nothing unpacks ahead. A delivered installation package must stand when
  // an unpacking fails, and the journal undoes a run only whole. A database backup is not
  // made before every package proved whole.
  if (OverlapTurnedOff() || !stager.Ahead() || modules.Modules.size() < 2 || flags.UpdateApplied ||
      service.databaseBackup == ServiceConfig::DatabaseBackup::Always)
    return std::nullopt;
  // Same-named modules share a staging folder, and an entry names its module's folder by its
  // name up to the first colon, in any letter case.
  std::set<std::string> names;
  for (const ModuleDescriptor& m : modules.Modules)
    if (m.Name.empty() || m.Name.find(':') != std::string::npos ||
        !names.insert(Utf8Lower(m.Name)).second)
      return std::nullopt;
  std::vector<std::optional<PackagePreview>> previews(modules.Modules.size());
  ParallelFor(previews.size(), UsableCores(), [&](std::size_t i) {
    const ModuleDescriptor& m = modules.Modules[i];
    const std::string archive = ResolvePath(settings.updateFolder + m.PackageFile);
    if (!manifest) {
      previews[i] = PreviewPackage(archive, settings.zipNameCodePage);
      return;
    }
    // A signed package's script is read from bytes checked against the manifest, as the
    // unpacking checks those it unpacks: both are the bytes the vendor signed.
    try {
      const VerifiedCopy checked(archive, m.PackageFile, *manifest, settings.stagingFolder);
      previews[i] = PreviewPackage(checked.Path(), settings.zipNameCodePage);
    } catch (const Error&) {
      // The unpacking meets it in its turn.
    }
  });
  ScriptsAhead ahead;
  CommandList all;
  for (std::size_t i = 0; i < previews.size(); ++i) {
    if (!previews[i]) return std::nullopt;
    // Which lines copy an ".inf" file (and so ask for the database's backup) is known only
    // from the staged files.
    if (previews[i]->holdsInf && service.databaseBackup == ServiceConfig::DatabaseBackup::Rebuild)
      return std::nullopt;
    AddScriptLines(modules.Modules[i].Name, previews[i]->script, all);
    ahead.names.push_back(modules.Modules[i].Name);
    ahead.bytes.push_back(previews[i]->bytes);
    ahead.totalBytes += previews[i]->bytes;
  }
  RemoveDuplicateCommands(all);
  if (all.empty()) return std::nullopt;
  // A line that could read another module's staged files (or reach past its own folder)
  // must see them all.
  std::atomic<bool> local{true};
  ParallelFor(all.size(), UsableCores(), [&](std::size_t i) {
    if (local.load(std::memory_order_relaxed) &&
        !KeepsToItsModule(ParseScriptEntry(all[i], settings), settings))
      local = false;
  });
  if (!local) return std::nullopt;
  std::size_t at = 0;
  for (const ModuleDescriptor& m : modules.Modules) {
    while (at < all.size() && all[at].size() > m.Name.size() && all[at][m.Name.size()] == ':' &&
           all[at].compare(0, m.Name.size(), m.Name) == 0)
      ++at;
    ahead.ends.push_back(at);
  }
  if (at != all.size()) return std::nullopt;
  commands = std::move(all);
  return ahead;
}

}  // namespace

void LogRunHead(LogDocument& log, const SharedSettings& settings) {
  log.AddHead("Kalvora " + Fmt("frissítő v.%s", FileVersionText(UpdaterProgramPath())));
  log.AddInf("Művelet kezdete:" + FormatDateTime(DateTime::Now()));
  log.AddInf(Rule(), true);
  log.AddInf("Telepítési információk", true);
  log.AddDef(" - rendszer neve: " + settings.groupName);
  log.AddDef(" - rendszermappa: " + settings.systemFolder);
  log.AddDef(" - adatbázis____: " + settings.systemDatabase);
  log.AddDef(" - társítás ____: " + settings.mapDatabase);
  log.AddDef("");
}

std::string SaveRunLog(LogDocument& log) {
  log.AddInf(Rule(), true);
  log.AddInf("Befejezés:" + FormatDateTime(DateTime::Now()));
  log.AddInf("");
  try {
    log.SaveLog(log.logFileName);
    return "";
  } catch (const std::exception& e) {
    // A full or read-only log disk: the user reads why, and no line names a file that
    // does not hold the log.
    const std::string why = MessageOf(e);
    log.AddErr(Fmt(texts::kLogNotSaved, why), true);
    return why;
  }
}

void ClaimRunLog(LogDocument& log) {
  log.AddInf(Fmt(LoadStr(kReportFile), log.logFileName));
  try {
    log.SaveLog(log.logFileName);
  } catch (const std::exception&) {
    // The file was just written whole; it lacks only this line, which names it.
  }
}

void LogRunClosing(LogDocument& log) {
  if (SaveRunLog(log).empty()) ClaimRunLog(log);
}

// Everything one run owns: the wizard's values, the service configuration, the database
// and network clients, the facts, the lists and the flags.
struct UpdateRun::State {
  State(RunHost& host, const WizardState& w, SharedSettings& settings)
      : wizard(w),
        protection(MachineDataProtection()),
        service(LoadServiceConfig(OpenUpdaterIni(), *protection)),
        systemFacts(MakeSystemFacts()),
        download(host, settings, wizard, service) {
    db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob);
  }
  ~State() { db.UnregisterBlobFilter(kCompressedBlobSubType); }

  WizardState wizard;
  std::unique_ptr<DataProtection> protection;
  ServiceConfig service;
  std::unique_ptr<SystemFacts> systemFacts;
  DbConnection db;
  // The mapping database when it is another file, for the count of its attachments.
  DbConnection mapDb;
  ServiceClient services;
  DownloadClient download;
  InstallationFacts facts;
  RunFlags flags;
  CatalogueList catalogue;
  CommandList commands;
  std::string updaterVersion;
  SourceExpiry expiry;  // of the signed source, once accepted
  // One run per folder: the updater's folder and the installation, held for the whole run.
  std::vector<std::unique_ptr<RunLock>> locks;
  // What undoing an interrupted earlier run did, for the log.
  RollbackReport recovered;
  // The run's changes to the installation, from the first one to the commit.
  std::unique_ptr<Journal> journal;
  std::optional<ActiveJournal> active;
  // The run's restore point, from the journal's start; kept when the run commits.
  std::unique_ptr<RestorePointWriter> restorePoint;
  bool committed = false;
  // The held modules, as the selection left them (written with the history values).
  ModuleHolds holds;
  bool installing = false;  // between the backups and the end of the command list
  // A pre-flight end (room, users, the database's backup): the run changed nothing, so what
  // it did so far (the installation's own package) is undone too.
  bool undo = false;
  // What a stop or an uncaught error means at the current step.
  RunEnd onStop = RunEnd::Failed;
  RunEnd onError = RunEnd::Failed;
  // For the run's record.
  std::time_t started = std::time(nullptr);
  std::vector<std::string> installedModules;
  // The packages the catalogue named for this installation (for the retention), once read.
  std::optional<std::vector<std::string>> namedPackages;
  std::vector<HeldModule> held;       // by the vendor's rules, in catalogue order
  std::vector<RecallResult> recalls;  // what the vendor's recalls did here
  bool selected = false;              // the vendor's rules were applied (`held` is known)
  std::int64_t bytesDownloaded = 0;
  bool rolledBack = false;
};

struct UpdateRun::InstallSteps {
  bool saveDatabase = false;
  std::int64_t staged = 0;    // what the staged files take, unpacked or still to be
  std::int64_t toUnpack = 0;  // of which not yet in the staging folder
  // The entries that may run from `next` on (that one at least), once they may.
  std::function<const CommandList&(std::size_t next)> ready;
  EntryMoveCheck mayMove;
};

UpdateRun::UpdateRun(RunHost& host, const WizardState& wizard, SharedSettings& settings)
    : host_(host), settings_(settings), state_(std::make_unique<State>(host, wizard, settings)) {
  settings_.zipNameCodePage = state_->service.zipNameCodePage;
  settings_.unpackRatio = state_->service.unpackRatio;
}

UpdateRun::~UpdateRun() = default;

bool UpdateRun::TakeLocks() {
  State& s = *state_;
  for (const std::string* folder : {&settings_.updaterFolder, &settings_.systemFolder}) {
    std::string refusal;
    if (folder->empty() || LockFolder(*folder, s.locks, &refusal)) continue;
    LogDocument& log = host_.Log();
    log.AddErr("");
    if (!refusal.empty()) {
      // Without its lock no run may go on: nothing is changed until someone looks.
      log.AddErr(refusal, true);
      log.AddErr("A rendszergazdának kell eltávolítania; a frissítés addig nem indul.");
      return false;
    }
    log.AddErr(folder == &settings_.systemFolder ? "Ezen a telepítésen már fut egy frissítés!"
                                                 : "Ebből a mappából már fut egy frissítés!",
               true);
    log.AddErr(*folder);
    log.AddErr("Próbálja újra, ha az befejeződött!");
    return false;
  }
  return true;
}

void UpdateRun::Recover() {
  State& s = *state_;
  RollbackReport r = pendingRecovery;
  pendingRecovery = RollbackReport{};
  Add(r, RecoverFolders(settings_.updaterFolder, settings_.systemFolder, s.locks));
  // The installation's files may have changed back: read its settings again.
  if (r.rolledBack) LoadSystemIni(settings_, s.wizard);
  s.recovered = r;
  // A point whose run stopped after its commit is finished now, before anything changes
  // (and points never finished go). A damaged one stays for the administrator.
  if (r.damaged.empty() && !settings_.systemFolder.empty()) {
    try {
      ListRestorePoints(settings_.updaterFolder, settings_.systemFolder, true, "",
                        PointDetail::Head);
    } catch (const std::exception&) {
      // No point folder to look at: nothing to finish.
    }
  }
}

void UpdateRun::EndTransaction(bool rollback) {
  State& s = *state_;
  s.active.reset();
  if (rollback && s.journal && s.journal->IsCommitted()) {
    // The failure came after the commit point: nothing is undone, and the log says so.
    host_.Log().AddInf("");
    host_.Log().AddInf(journal_text::kCommittedStands, true);
    return;
  }
  if (!s.journal || !s.journal->IsOpen()) return;
  if (!rollback) {
    Commit();
    return;
  }
  HaltPoint("rollback");
  RollbackReport r = s.journal->Rollback();
  // The block tells what was undone; a run that changed nothing has nothing to tell.
  if (!r.rolledBack && r.failed == 0) return;
  s.rolledBack = true;
  host_.Log().AddInf("");
  LogRollback(host_.Log(), journal_text::kRunUndone, r);
}

void UpdateRun::Commit() {
  State& s = *state_;
  if (s.restorePoint) {
    RestorePointWriter& point = *s.restorePoint;
    s.journal->Commit([&point](const Journal::Half& half) { point.KeepOriginals(half); });
    if (s.journal->IsCommitted()) {
      point.WritePending();
      HaltPoint("point-pending");
    }
  } else {
    s.journal->Commit();
  }
  s.committed = true;
}

// After the run's last change: a committed run's restore point gets its manifest and the
// oldest points beyond the bounds go; an uncommitted run leaves none.
void UpdateRun::FinishRestorePoint() {
  State& s = *state_;
  if (!s.restorePoint) return;
  std::unique_ptr<RestorePointWriter> writer = std::move(s.restorePoint);
  if (!s.committed) {
    writer->Discard();
    return;
  }
  LogDocument& log = host_.Log();
  try {
    RestorePoint point;
    if (!writer->Finish(point)) {
      log.AddErr(Fmt(restore_text::kPointNotMade, restore_text::kPointIncomplete));
      return;
    }
    // A run that changed nothing (no module, no file, no database backup) leaves nothing to
    // go back to; keeping its point would only push the real ones out under retention.
    struct stat backup;
    if (point.files + point.folders == 0 && point.modules.empty() &&
        lstat((point.folder + "database").c_str(), &backup) != 0) {
      writer->Discard();
      return;
    }
    log.AddInf(Fmt(restore_text::kPointMade, point.id, static_cast<int>(point.files)));
    // Retention needs each point's head and size, not its entries; the new one's are known.
    const RestorePoints all = ListRestorePoints(settings_.updaterFolder, settings_.systemFolder,
                                                true, point.folder, PointDetail::Head, &point);
    for (const RestorePoint& old :
         ApplyRetention(settings_.updaterFolder, all.points, s.service.restorePoints,
                        static_cast<std::uint64_t>(s.service.restorePointsMaxMB) << 20))
      log.AddInf(Fmt(restore_text::kPointDropped, old.id,
                     FormatDateTime(DateTime::FromUnix(old.created)),
                     FormatByteSize(static_cast<double>(old.bytes))));
  } catch (const std::exception& e) {
    writer->Discard();
    log.AddErr(Fmt(restore_text::kPointNotMade, MessageOf(e)));
  }
}

void UpdateRun::Run() {
  // One name for each folder, fixed before the locks: a link, "..", "." or "//" would give
  // the checks, the journal and the locks two names for one file.
  for (std::string* folder :
       {&settings_.systemFolder, &settings_.updaterFolder, &settings_.updateFolder,
        &settings_.logFolder, &settings_.restoreFolder})
    *folder = RealFolder(*folder);
  settings_.stagingFolder = OwnFolder(settings_.stagingFolder);
  // One run per installation and per updater folder, decided before anything is read or
  // changed. A refused run changes nothing: no final step, no log file.
  if (!TakeLocks()) {
    end_ = RunEnd::AlreadyRunning;
    throw SilentAbort();
  }
  Recover();
  std::exception_ptr error;
  bool rollback = false;
  try {
    Steps();
  } catch (const StopRequest&) {
    // A signal: the run ends as a failed step does, its changes undone, with its own end.
    end_ = RunEnd::Stopped;
    rollback = state_->installing;
    LogDocument& log = host_.Log();
    log.AddErr("");
    log.AddErr(texts::kStoppedHeadline, true);
    log.AddErr(Fmt(texts::kStopped, SignalName(StopSignal())));
  } catch (const SilentAbort& abort) {
    // A refused signature ends the run as such wherever it was found.
    end_ = dynamic_cast<const RefusedAbort*>(&abort) ? RunEnd::SignatureRefused : state_->onStop;
    error = std::current_exception();
    rollback = state_->installing || state_->undo;
  } catch (...) {
    end_ = state_->onError;
    error = std::current_exception();
    // Only the installation steps are undone: what came before (the installation's own
    // package) stands, as the run's ends keep it.
    rollback = state_->installing;
    // Whatever ended the run, its reason belongs in the log, not only in the error box.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      LogBroken(host_.Log(), MessageOf(e));
    } catch (...) {
      LogBroken(host_.Log(), "Ismeretlen hiba");
    }
  }
  // A run that failed after its changes began leaves the installation as it found it.
  try {
    EndTransaction(rollback);
  } catch (const std::exception& e) {
    // The commit could not be made: the journal stays and the next start undoes the run.
    LogBroken(host_.Log(), MessageOf(e));
    if (!error) {
      end_ = RunEnd::Failed;
      error = std::current_exception();
    }
  }
  // The final steps run in every case; an error of their own replaces the run's.
  Finish();
  if (error) std::rethrow_exception(error);
}

void UpdateRun::Steps() {
  State& s = *state_;
  LogDocument& log = host_.Log();
  const WizardState& wizard = s.wizard;

  // A. Start.
  s.flags = RunFlags{};
  host_.SetBusy(true);
  host_.SetGaugePosition(0);
  LogRunHead(log, settings_);
  LogRecovery(log, s.recovered);
  log.SaveLog(LogFileNameFor(settings_));
  // A journal that could not be trusted stops the run before it changes anything.
  if (!s.recovered.damaged.empty()) throw SilentAbort();
  // So do settings that exist but cannot be read.
  CheckSettingsFile(UpdaterIniPath());
  CheckSettingsFile(SystemIniPath(settings_));
  CheckStop();
  s.facts.applicationNames.clear();
  s.facts.applicationValues.clear();

  // B. Installation facts. A failure here ends the run normally, after its report.
  try {
    ReadInstallationFacts(s.db, settings_, s.service, *s.systemFacts, host_, s.facts);
    ReadServerVersion(s.services, settings_, s.service, s.facts);
  } catch (const Error& e) {
    log.AddErr("");
    log.AddErr(LoadStr(kDatabaseFailed), true);
    log.AddErr(settings_.systemDatabase, true);
    log.AddErr(e.what());
    end_ = RunEnd::DatabaseUnreadable;
    return;
  }
  log.SaveLog(log.logFileName);
  CheckStop();

  // C. Source and proxy.
  const std::string source = s.download.BuildSourceLocation(s.facts.installedVersion);
  DeleteFolder(settings_.stagingFolder);
  std::unique_ptr<RegistryStore> registry = OpenMachineRegistryStore();
  StoreProxyEnabled(*registry, wizard.proxy.enabled);
  // A damaged line of the store costs only its own value; the user learns where it is.
  for (const std::string& line : registry->DamagedLines())
    log.AddErr("Figyelmeztetés! Sérült sor a rendszerleíró adatbázisban (kihagyva): " + line);
  if (wizard.proxy.enabled) {
    try {
      s.download.CheckProxyConnection(s.service.homePageUrl);
    } catch (const NetError& e) {
      log.AddInf("");
      log.AddErr(LoadStr(kProxyFailed), true);
      log.AddErr(e.what());
      log.AddInf("");
      s.onStop = RunEnd::ProxyUnusable;
      throw SilentAbort();
    }
    StoreProxySettings(*registry, *s.protection, s.download.ProxyParameters());
  }

  // D. History and folders.
  if (wizard.clearHistory) {
    DeleteFolder(settings_.updateFolder);
    DeleteFolder(settings_.logFolder);
    log.logFileName.clear();
    log.SaveLog(LogFileNameFor(settings_));
  }
  for (const std::string* folder :
       {&settings_.updateFolder, &settings_.logFolder, &settings_.stagingFolder})
    MakeFolders(*folder);

  // E. Catalogue. FetchCatalogue reports its own failure and stops the run.
  log.AddInf(LoadStr(kChecking), true);
  if (!s.service.vendorPublicKey.empty()) {
    s.onStop = RunEnd::SignatureRefused;
    s.expiry = ExpiryOf(
        AcceptSignedManifest(s.download, s.service, settings_, s.facts.installedVersion, host_));
  }
  s.onStop = RunEnd::NoCatalogue;
  s.download.FetchCatalogue(s.catalogue);
  if (s.catalogue.empty()) {
    log.AddInf("");
    log.AddErr(Fmt(LoadStr(kNoUpdate), s.facts.installedVersion), true);
    log.AddErr(source);
    log.AddInf("");
    throw SilentAbort();
  }
  log.AddDef("");
  log.SaveLog(log.logFileName);

  // F. The updater's own version: an outdated updater only replaces itself.
  UpdaterCheck check = CheckUpdaterVersion(s.catalogue, GetFileVersion(UpdaterProgramPath()));
  s.updaterVersion = check.UpdaterVersion;
  if (!check.current) {
    s.onStop = RunEnd::Failed;  // the replacement failed after its report
    ReplaceUpdater(settings_, FetchUpdaterPackage(settings_, s.download, host_), host_, s.flags,
                   UpdaterProgramPath());
    end_ = RunEnd::UpdaterReplaced;
    return;
  }

  // The vendor's recalls: before the run changes anything, an installation that took a
  // recalled module goes back before the run that installed it; the vendor hears of it.
  if (const SourceManifest* manifest = s.download.Manifest();
      manifest && !manifest->recalled.empty()) {
    s.recalls =
        CarryOutRecalls(*manifest, SelectModules(s.catalogue, s.facts.applicationNames, host_),
                        settings_, s.wizard, log);
    if (!s.recalls.empty()) {
      NotificationContext notice{settings_.systemDatabase, s.updaterVersion, {}};
      for (const RecallResult& r : s.recalls) notice.recalled.push_back(RecallNoticeLine(r));
      SendUpdateNotification(s.facts, notice, s.service, log);
      log.AddDef("");
    }
  }

  // The way back: what the run changes is kept when it commits (none with "RestorePoints"
  // 0; a point that cannot be begun costs only itself).
  if (s.service.restorePoints > 0) {
    try {
      s.restorePoint = std::make_unique<RestorePointWriter>(
          settings_.updaterFolder, settings_.systemFolder, SystemIniPath(settings_));
    } catch (const std::exception& e) {
      log.AddErr(Fmt(restore_text::kPointNotMade, MessageOf(e)));
    }
  }
  // From the first change of the installation on, every change is journaled.
  s.journal = std::make_unique<Journal>(
      settings_.systemFolder, settings_.updaterFolder,
      std::vector<std::string>{settings_.updateFolder, settings_.stagingFolder, settings_.logFolder,
                               settings_.restoreFolder});
  s.active.emplace(*s.journal);

  // G. Downloads. Cached packages are used as they are; each module moves the gauge by its
  // size whatever happened to it.
  int downloadErrors = 0;
  if (FetchInstallationPackage(s.facts.installNo1, s.facts.installNo2, settings_, s.download,
                               s.download.Manifest(), host_,
                               s.flags) == InstallationPackage::Failed)
    ++downloadErrors;
  ModuleList modules = SelectModules(s.catalogue, s.facts.applicationNames, host_);
  s.namedPackages.emplace();
  for (const ModuleDescriptor& m : modules.Modules) s.namedPackages->push_back(m.PackageFile);
  // What the vendor's signed rules hold back is neither downloaded nor installed.
  s.held =
      HoldBackModules(s.download.Manifest(), modules, settings_, wizard, std::time(nullptr), &log);
  // Modules taken back by a restore stay out until released or answered by a newer one;
  // the second selection pass is made here, with them, and used after the downloads.
  s.holds = ReadModuleHolds(SystemIniPath(settings_));
  HeldSelection chosen = SelectWithHolds(
      Without(modules, s.held),
      SelectNewModules(Without(modules, s.held), settings_.lastUpd, wizard.clearHistory), s.holds);
  for (const std::string& name : chosen.superseded)
    log.AddInf(Fmt(restore_text::kHeldSuperseded, name));
  for (const std::string& name : chosen.skipped) log.AddInf(Fmt(restore_text::kHeldSkipped, name));
  if (!chosen.skipped.empty()) log.AddInf(restore_text::kReleaseHint);
  AddRestoreHolds(modules, chosen, s.held);
  ModuleList toInstall = std::move(chosen.modules);
  modules = Without(modules, s.held);
  {
    // Before the first download: room for the packages still missing, their unpacking and
    // the installed files (the packages' sizes stand for what they hold until they are
    // unpacked), and the database's backup when every run makes one.
    std::int64_t missing = 0;
    for (const ModuleDescriptor& module : modules.Modules) {
      std::error_code ec;
      if (!IsSafePackageName(module.PackageFile) ||
          !std::filesystem::exists(ResolvePath(settings_.updateFolder + module.PackageFile), ec))
        missing += module.Size;
    }
    const std::int64_t fresh = toInstall.TotalSize;
    if (missing > 0 || fresh > 0) {
      std::vector<SpaceNeed> needs{{settings_.updateFolder, missing},
                                   {settings_.stagingFolder, fresh},
                                   {settings_.systemFolder, fresh}};
      if (s.service.databaseBackup == ServiceConfig::DatabaseBackup::Always)
        needs.push_back({DatabaseBackupFolder(), DatabaseBytes(s.db)});
      CheckSpace(needs, host_);
    }
  }
  // The modules to unpack are unpacked as their packages arrive, while the next ones
  // download; their lines join the log in the unpacking block.
  std::map<std::string, std::size_t> unpackIndex;
  for (std::size_t i = 0; i < toInstall.Modules.size(); ++i)
    unpackIndex.emplace(toInstall.Modules[i].Name, i);
  PackageStager stager(toInstall.Modules, settings_, log, UnpackWorkers(), s.download.Manifest());
  s.selected = true;
  if (modules.ModuleCount <= 0) {
    log.AddInf(LoadStr(kNoDownload), true);
  } else {
    log.AddInf(LoadStr(kDownloading), true);
    host_.SetGaugeRange(0, modules.TotalSize);
    host_.SetGaugePosition(0);
    std::int64_t gauge = 0;
    std::size_t position = 0;
    ModuleDescriptor module;
    while (modules.ReadNextModule(position, module)) {
      CheckStop();
      const bool safe = IsSafePackageName(module.PackageFile);
      // A cached package counts whatever the letter case of its name.
      const std::string target = ResolvePath(settings_.updateFolder + module.PackageFile);
      std::error_code ec;
      bool arrived = true;
      if (!safe || !std::filesystem::exists(target, ec) ||
          !s.download.MatchesManifest(module.PackageFile, target)) {
        log.AddInf(Fmt(LoadStr(kPackageLine), module.PackageFile, module.Size));
        bool intact = false;
        if (safe) {
          try {
            s.download.SetGaugeShare(gauge, module.Size);
            // A body longer than the catalogue states is wrong in any case: never taken whole.
            s.download.ExpectSize(module.Size);
            s.download.DownloadFile(module.PackageFile, settings_.updateFolder, true);
            HaltPoint("download");
            if (FileSize64(target) == module.Size) {
              intact = true;
              s.bytesDownloaded += module.Size;
            } else {
              log.AddErr(Fmt(LoadStr(kWrongSize), module.Size));
            }
          } catch (const BodyTooLong&) {
            log.AddErr(Fmt(LoadStr(kWrongSize), module.Size));
          } catch (const Error&) {
            // The download has logged its failure block; the module counts as failed.
          }
        }
        if (!intact) {
          arrived = false;
          ++downloadErrors;
          if (safe) std::filesystem::remove(target, ec);  // a missing file is no error
        }
      }
      if (const auto it = unpackIndex.find(module.Name); arrived && it != unpackIndex.end())
        stager.Release(it->second);
      gauge += module.Size;
      host_.SetGaugePosition(gauge);
    }
    host_.SetGaugePosition(modules.TotalSize);
  }
  // The cache's entries served the packages' downloads; they are not needed again.
  s.download.ForgetCacheIndex();
  log.AddDef("");
  if (downloadErrors > 0) {
    log.AddErr(Fmt(LoadStr(kBadPackages), downloadErrors), true);
    log.AddErr(LoadStr(kTryLater), true);
    end_ = RunEnd::DownloadsFailed;
    return;
  }

  // H. Unpacking.
  log.SaveLog(log.logFileName);
  CheckStop();
  modules = std::move(toInstall);
  s.commands.clear();
  // Where the result cannot differ, the scripts are read from the packages and the commands
  // run while the later packages still unpack.
  const std::optional<ScriptsAhead> ahead = ReadScriptsAhead(
      modules, stager, settings_, s.service, s.flags, s.download.Manifest(), s.commands);
  NoteOverlap(ahead.has_value());
  const PackageStager::Staged staged = [&](const ModuleDescriptor& module) {
    HaltPoint("unpack");
    CheckStop();
    if (ahead)
      settings_.lastUpd = module.Name;
    else
      CollectPackageScript(module, settings_, s.commands);
  };
  if (modules.ModuleCount > 0) log.AddInf(LoadStr(kUnpacking), true);
  if (ahead) {
    InstallWhileUnpacking(stager, staged, *ahead);
  } else {
    if (modules.ModuleCount > 0) {
      try {
        stager.Finish(host_, staged);
      } catch (const StageFailure& e) {
        LogUnpackFailure(log, settings_, e);
        s.onStop = RunEnd::UnpackingFailed;
        throw SilentAbort();
      }
      log.AddDef("");
    }
    RemoveDuplicateCommands(s.commands);

    // I. Installation.
    if (s.commands.empty()) {
      log.AddInf("");
      log.AddInf(Fmt(LoadStr(kNoUpdate), s.facts.installedVersion), true);
      log.AddInf(source);
      log.AddInf("");
      s.onStop = RecallEnd(s.recalls);
      throw SilentAbort();
    }
    InstallSteps steps;
    steps.saveDatabase = s.service.databaseBackup == ServiceConfig::DatabaseBackup::Always ||
                         (s.service.databaseBackup == ServiceConfig::DatabaseBackup::Rebuild &&
                          CopiesInfFile(s.commands, settings_));
    steps.staged = static_cast<std::int64_t>(FolderBytes(settings_.stagingFolder));
    std::optional<MovePlan> moves;
    steps.ready = [&](std::size_t) -> const CommandList& {
      if (!moves) moves.emplace(s.commands, settings_);
      return s.commands;
    };
    steps.mayMove = [&](std::size_t entry, const std::string& source, const struct stat& status) {
      return moves->MayMove(entry, source, status);
    };
    Install(host_, steps);
  }
  s.onError = RunEnd::Failed;
  // The whole command list ran: the installation's changes stand.
  s.active.reset();
  for (const ModuleDescriptor& module : modules.Modules) s.installedModules.push_back(module.Name);
  if (s.restorePoint) s.restorePoint->SetModules(s.installedModules);
  Commit();
  s.installing = false;
  log.AddDef("");

  // J. Store and notify.
  log.SaveLog(log.logFileName);
  SaveSettings(settings_, wizard, source);
  if (s.flags.UpdateApplied)
    SendUpdateNotification(s.facts, {settings_.systemDatabase, s.updaterVersion, {}}, s.service,
                           log);
  CloseDatabase(s.db, s.services);
  s.mapDb.Close();
  s.download.CloseConnections();
  IniFile systemIni = OpenSystemIni(settings_);
  systemIni.WriteString("update", "LastUpd", settings_.lastUpd);
  WriteIniDateTime(systemIni, "update", "UpdDate", DateTime::Now());
  ForgetInstalled(s.holds, s.installedModules);
  WriteModuleHolds(systemIni.FileName(), s.holds);
  IniFile updaterIni = OpenUpdaterIni();
  WriteUpdaterIniValues(updaterIni,
                        {wizard.selPath, wizard.useNet, settings_.transferType, wizard.srcPath});

  // K. Database notice.
  if (s.flags.RebuildNeeded) {
    log.AddDef("");
    log.AddInf(LoadStr(kRebuildNeeded), true);
    log.AddDef("");
  }
  end_ = RunEnd::Installed;
}

void UpdateRun::Install(RunHost& host, const InstallSteps& steps) {
  State& s = *state_;
  LogDocument& log = host.Log();
  // Before the first command: room for the installed files and the database's backup, then
  // nobody else in the databases, then the backup itself.
  const std::int64_t databaseBytes = steps.saveDatabase ? DatabaseBytes(s.db) : 0;
  std::vector<SpaceNeed> needs{{settings_.systemFolder, steps.staged},
                               {DatabaseBackupFolder(), databaseBytes}};
  // A restore point on another file system than the installation gets copies of the
  // originals the commands replace, not links: about as much as they install.
  if (s.restorePoint &&
      SpaceOf(s.restorePoint->Folder()).device != SpaceOf(settings_.systemFolder).device)
    needs.push_back({s.restorePoint->Folder(), steps.staged});
  // What is still to be unpacked takes its room in the staging folder too.
  if (steps.toUnpack > 0) needs.push_back({settings_.stagingFolder, steps.toUnpack});
  CheckSpace(needs, host);
  CheckConnectedUsers(host);
  if (steps.saveDatabase) {
    log.AddInf(texts::kBackingUp, true);
    try {
      SaveDatabases(settings_, s.service, DatabaseBackupFolder(), databaseBytes, host);
    } catch (const Error& e) {
      log.AddErr("");
      log.AddErr(texts::kBackupFailed, true);
      log.AddErr(e.what());
      log.AddErr(texts::kBackupFailedAdvice);
      StopBeforeInstalling(RunEnd::DatabaseBackupFailed);
    }
    log.AddDef("");
  }
  s.installing = true;
  BackupFiles(settings_.systemFolder + "*.exe", host);
  HaltPoint("backups");
  CheckStop();
  log.AddInf(LoadStr(kInstalling), true);
  s.onError = RunEnd::CommandFailed;
  FolderListings listings;
  for (std::size_t i = 0; i < s.commands.size();) {
    const CommandList& list = steps.ready(i);
    const std::size_t done =
        ExecuteCommandLines(list, i, settings_, host, s.flags, steps.mayMove, &listings);
    for (std::size_t k = 0; k < done; ++k) HaltPoint("command");
    i += done;
    CheckLocks(s.locks);
    CheckStop();  // where a failed command would end the run
  }
}

void UpdateRun::InstallWhileUnpacking(PackageStager& stager, const PackageStager::Staged& staged,
                                      const ScriptsAhead& ahead) {
  State& s = *state_;
  LogDocument& log = host_.Log();
  const std::size_t count = ahead.ends.size();
  WaitingLines waiting(host_);
  // The entries of the modules shown so far (their files are whole in the staging folder),
  // and a move plan per module: no entry reads another module's files.
  CommandList ready;
  ready.reserve(s.commands.size());
  std::vector<std::unique_ptr<MovePlan>> plans(count);
  std::size_t admitted = 0;
  const auto begin = [&](std::size_t m) { return m == 0 ? std::size_t{0} : ahead.ends[m - 1]; };
  const auto admit = [&] {
    for (; admitted < stager.Shown(); ++admitted) {
      const auto first = s.commands.begin() + static_cast<std::ptrdiff_t>(begin(admitted));
      const auto last = s.commands.begin() + static_cast<std::ptrdiff_t>(ahead.ends[admitted]);
      if (first == last) continue;
      ready.insert(ready.end(), first, last);
      plans[admitted] = std::make_unique<MovePlan>(CommandList(first, last), settings_);
    }
  };
  // A package that could not be unpacked ends the run as it would have in a run that waited
  // for it: nothing installed (what the commands did is undone), the log without them.
  const auto unpackingFailed = [&](const StageFailure& e) {
    LogUnpackFailure(log, settings_, e);
    if (s.installing) {
      s.active.reset();
      HaltPoint("rollback");
      const RollbackReport r = s.journal->Rollback();
      s.installing = false;
      if (r.failed > 0) {
        log.AddInf("");
        LogRollback(log, journal_text::kRunUndone, r);
      }
    }
    s.undo = false;
    s.onError = RunEnd::Failed;
    s.onStop = RunEnd::UnpackingFailed;
    throw SilentAbort();
  };
  // The unpacking block made whole, then what waited for it.
  const auto showAll = [&] {
    try {
      stager.Finish(host_, staged);
    } catch (const StageFailure& e) {
      unpackingFailed(e);
    }
    log.AddDef("");
    AppendLog(waiting.Log(), log);
  };

  InstallSteps steps;
  steps.staged = ahead.totalBytes;
  // A module is shown at its lines' turn, not sooner: what the lines before it did is
  // undone whole should it fail.
  steps.ready = [&](std::size_t next) -> const CommandList& {
    if (ready.size() <= next) {
      // What the workers freed on the modules shown goes back before the commands grow
      // the journal beside them.
      ReleaseFreeMemory();
      do {
        stager.ShowUpTo(host_, stager.Shown() + 1, staged);
        admit();
      } while (ready.size() <= next);
    }
    return ready;
  };
  steps.mayMove = [&](std::size_t entry, const std::string& source, const struct stat& status) {
    const std::size_t m = static_cast<std::size_t>(
        std::upper_bound(ahead.ends.begin(), ahead.ends.end(), entry) - ahead.ends.begin());
    return m < count && plans[m] && plans[m]->MayMove(entry - begin(m), source, status);
  };
  try {
    // The first module is whole before anything changes, as in a run that waits.
    stager.ShowUpTo(host_, 1, staged);
    admit();
    // Room for what is still to be unpacked is asked for too (a module under way counts
    // for what it has not written yet).
    for (std::size_t m = stager.Shown(); m < count; ++m)
      if (!stager.Ended(m))
        steps.toUnpack += std::max<std::int64_t>(
            0, ahead.bytes[m] - static_cast<std::int64_t>(
                                    FolderBytes(settings_.stagingFolder + ahead.names[m])));
    Install(waiting, steps);
  } catch (const StopRequest&) {
    throw;
  } catch (const StageFailure& e) {
    unpackingFailed(e);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    showAll();
    std::rethrow_exception(error);
  }
  showAll();
}

void UpdateRun::CheckSpace(const std::vector<SpaceNeed>& needs, RunHost& host) {
  State& s = *state_;
  const std::vector<SpaceShortage> shortages =
      FindShortages(needs, s.service.freeSpaceMarginMB << 20);
  if (shortages.empty()) return;
  LogShortages(host.Log(), shortages);
  StopBeforeInstalling(RunEnd::NotEnoughSpace);
}

void UpdateRun::CheckConnectedUsers(RunHost& host) {
  State& s = *state_;
  const std::vector<SavedDatabase> databases = DatabasesToSave(settings_);
  if (databases.size() > 1 && !s.mapDb.IsOpen()) {
    ConnectionParams params;
    params.database = databases[1].connection;
    params.userName = s.service.dbUserName;
    params.password = s.service.dbPassword;
    s.mapDb.Open(params);
  }
  auto count = [&] {
    std::vector<OtherAttachment> others = OtherAttachments(s.db);
    if (s.mapDb.IsOpen())
      for (OtherAttachment& a : OtherAttachments(s.mapDb)) others.push_back(std::move(a));
    return others;
  };
  if (AllowConnectedUsers(count, s.service, host)) return;
  StopBeforeInstalling(RunEnd::UsersConnected);
}

void UpdateRun::StopBeforeInstalling(RunEnd end) {
  state_->undo = true;
  state_->onStop = end;
  throw SilentAbort();
}

std::string UpdateRun::DatabaseBackupFolder() const {
  // In the run's restore point, which stays only when the run commits; without restore
  // points ("RestorePoints" 0) in the installation's own folder beside where its points would
  // be (out of the scripts' reach), each backup replacing the one before.
  if (state_->restorePoint) return state_->restorePoint->Folder() + "database/";
  return RestorePointsFolder(settings_.updaterFolder, settings_.systemFolder) + "database/";
}

void UpdateRun::Finish() {
  State& s = *state_;
  LogDocument& log = host_.Log();
  CloseDatabase(s.db, s.services);
  s.mapDb.Close();
  s.download.CloseConnections();
  // The current folder is left alone: folders given relative to it must keep meaning the
  // same place, and no step moves it into the staging folder deleted next.
  // Nothing after the commands (or their undoing) reads the staging folder: it goes beside
  // the final steps, as removing folders that many names went through keeps one core busy.
  std::jthread staging;
  if (!settings_.stagingFolder.empty()) {
    try {
      staging = std::jthread([folder = settings_.stagingFolder] { DeleteFolder(folder); });
    } catch (const std::system_error&) {
      DeleteFolder(settings_.stagingFolder);
    }
  }
  // After a journal that could not be trusted nothing is touched.
  if (!settings_.systemFolder.empty() && s.recovered.damaged.empty())
    ResolveBackups(settings_.systemFolder, host_, s.journal ? &s.journal->SystemRoot() : nullptr);
  if (s.journal) s.journal->Close();
  FinishRestorePoint();
  // What the folders no longer need goes, one line telling it; never after a journal that
  // could not be trusted, and never at the run's cost.
  if (!settings_.logFolder.empty() && s.recovered.damaged.empty()) {
    try {
      log.AddInf(RetentionLine(ApplyRetention(settings_, s.service,
                                              s.namedPackages ? &*s.namedPackages : nullptr,
                                              log.logFileName, std::time(nullptr))));
    } catch (const std::exception& e) {
      log.AddErr("Figyelmeztetés! " + MessageOf(e));
    }
  }
  if (staging.joinable()) staging.join();
  const std::string logError = SaveRunLog(log);
  Record(logError);
  if (logError.empty()) ClaimRunLog(log);
  host_.SetBusy(false);
}

void UpdateRun::Record(const std::string& logError) {
  State& s = *state_;
  if (settings_.logFolder.empty()) return;
  RunRecord r;
  r.end = end_;
  r.exitStatus = ExitStatusFor(end_);
  r.started = s.started;
  r.ended = std::time(nullptr);
  r.installation = settings_.systemFolder;
  r.version = s.facts.installedVersion;
  if (end_ == RunEnd::Installed) r.modulesInstalled = s.installedModules;
  r.modulesHeld = s.held;
  r.modulesRecalled = s.recalls;
  r.selected = s.selected;
  r.bytesDownloaded = s.bytesDownloaded;
  r.rolledBack = s.rolledBack;
  r.recovered = s.recovered.rolledBack;
  r.logFile = logError.empty() ? host_.Log().logFileName : "";
  r.logError = logError;
  r.expiry = s.expiry;
  // Monitoring reads these; a failure to write them is told, and the run's end stands.
  try {
    WriteRunRecord(settings_.logFolder, r);
    const std::string metrics = MetricsFilePath(s.service.metricsFile, settings_.updaterFolder);
    if (!metrics.empty()) WriteRunMetrics(metrics, r);
  } catch (const std::exception& e) {
    host_.Log().AddErr(std::string("Figyelmeztetés! A futás eredménye nem írható: ") +
                       MessageOf(e));
  }
}

RollbackReport RecoverAtStart(const std::string& updaterFolderText,
                              const std::string& systemFolderText) {
  std::vector<std::unique_ptr<RunLock>> locks;
  const std::string updaterFolder = RealFolder(updaterFolderText);
  if (updaterFolder.empty() || !LockFolder(updaterFolder, locks)) return {};
  RollbackReport r = RecoverFolders(updaterFolder, RealFolder(systemFolderText), locks);
  Add(pendingRecovery, r);
  return r;
}

void RunUpdate(RunHost& host, const WizardState& wizard, SharedSettings& settings) {
  UpdateRun run(host, wizard, settings);
  run.Run();
}

}  // namespace plq
