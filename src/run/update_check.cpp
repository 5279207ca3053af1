#include "run/update_check.h"

#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "journal/run_lock.h"
#include "packages/catalogue.h"
#include "platform/data_protection.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "platform/stop_request.h"
#include "platform/system_facts.h"
#include "report/compressed_value.h"
#include "report/database_backup.h"
#include "report/fb_client.h"
#include "report/installation_facts.h"
#include "report/read_installation.h"
#include "restore/hold.h"
#include "run/database_copy.h"
#include "run/module_rules.h"
#include "run/recall.h"
#include "run/run_record.h"
#include "run/texts.h"
#include "run/unattended_run.h"
#include "settings/service_config.h"
#include "settings/system_ini.h"
#include "settings/updater_program.h"
#include "transfer/download_client.h"
#include "transfer/signed_source.h"
#include "trust/signed_text.h"
#include "trust/source_manifest.h"
#include "uilib/file_util.h"
#include "uilib/formats.h"
#include "uilib/log_document.h"
#include "uilib/quiet_run_host.h"
#include "uilib/string_table.h"
#include "uilib/words.h"

namespace plq {

namespace {

constexpr int kDatabaseFailed = 64167;  // "Hiba az adatbázis megnyitása közben !"
constexpr int kNoUpdate = 64175;        // "Nem található frissítés (v:%s)!"

// The check's own folder below the system's temporary folder, removed with the object.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = PathWithSlash(tmp && *tmp ? tmp : "/tmp") + "plq-check.XXXXXX";
    if (!mkdtemp(pattern.data())) throw OsError(errno, pattern);
    path_ = PathWithSlash(pattern);
  }
  ~PrivateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // what is left in /tmp harms nothing
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The database half of a run's start, closed again whatever happens.
struct Database {
  Database() { db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob); }
  ~Database() {
    CloseDatabase(db, services);
    db.UnregisterBlobFilter(kCompressedBlobSubType);
  }
  DbConnection db;
  ServiceClient services;
};

// Steps B to F and the two selection passes of a run, changing nothing. `settings` are the
// run's; the fetched files go to `folder`.
// `failedAs`: the end a run would have if it failed at the current step.
void Look(const WizardState& wizard, const SharedSettings& settings, const ServiceConfig& service,
          const std::string& folder, RunHost& host, CheckResult& result, RunEnd& failedAs) {
  LogDocument& log = host.Log();
  SharedSettings own = settings;
  own.zipNameCodePage = service.zipNameCodePage;
  own.stagingFolder = folder + "updtmp/";
  own.updateFolder = folder + "update/";
  MakeFolders(own.stagingFolder);
  MakeFolders(own.updateFolder);

  InstallationFacts facts;
  std::int64_t databaseBytes = 0;
  failedAs = RunEnd::DatabaseUnreadable;
  {
    Database database;
    auto systemFacts = MakeSystemFacts();
    try {
      ReadInstallationFacts(database.db, own, service, *systemFacts, host, facts);
      ReadServerVersion(database.services, own, service, facts);
      result.others = OtherAttachments(database.db);
      const std::vector<SavedDatabase> databases = DatabasesToSave(own);
      if (databases.size() > 1) {
        DbConnection map;
        ConnectionParams params;
        params.database = databases[1].connection;
        params.userName = service.dbUserName;
        params.password = service.dbPassword;
        map.Open(params);
        for (OtherAttachment& a : OtherAttachments(map)) result.others.push_back(std::move(a));
      }
      if (service.databaseBackup == ServiceConfig::DatabaseBackup::Always)
        databaseBytes = DatabaseBytes(database.db);
    } catch (const Error& e) {
      log.AddErr("");
      log.AddErr(LoadStr(kDatabaseFailed), true);
      log.AddErr(own.systemDatabase, true);
      log.AddErr(e.what());
      throw SilentAbort();
    }
  }

  DownloadClient download(host, own, wizard, service);
  const std::string source = download.BuildSourceLocation(facts.installedVersion);
  if (!service.vendorPublicKey.empty()) {
    failedAs = RunEnd::SignatureRefused;
    const AcceptedSource accepted =
        AcceptSignedManifest(download, service, own, facts.installedVersion, host, false);
    result.manifestExpires = accepted.manifestExpires;
    result.signingKeyExpires = accepted.signingKeyExpires;
  }
  failedAs = RunEnd::NoCatalogue;
  CatalogueList catalogue;
  download.FetchCatalogue(catalogue);
  download.CloseConnections();
  if (catalogue.empty()) {
    log.AddErr("");
    log.AddErr(Fmt(LoadStr(kNoUpdate), facts.installedVersion), true);
    log.AddErr(source);
    throw SilentAbort();
  }
  failedAs = RunEnd::Failed;

  const UpdaterCheck updater = CheckUpdaterVersion(catalogue, GetFileVersion(UpdaterProgramPath()));
  result.updaterVersion = updater.UpdaterVersion;
  if (!updater.current) result.requiredVersion = updater.RequiredVersion;
  ModuleList applicable = SelectModules(catalogue, facts.applicationNames, host);
  if (const SourceManifest* manifest = download.Manifest())
    for (const ModuleDescriptor& m : applicable.Modules)
      if (manifest->IsRecalled(m.Name) &&
          RecalledModuleInstalled(applicable, m.Name, settings.lastUpd))
        result.recalled.push_back({m.Name, m.Component, m.Size, false});
  result.held = HoldBackModules(download.Manifest(), applicable, settings, wizard,
                                std::time(nullptr), nullptr);
  std::int64_t missing = 0;
  const ModuleList allowed = Without(applicable, result.held);
  ModuleHolds holds = ReadModuleHolds(SystemIniPath(settings));
  const HeldSelection chosen =
      SelectWithHolds(allowed, SelectNewModules(allowed, settings.lastUpd, false), holds);
  AddRestoreHolds(allowed, chosen, result.held);
  for (const ModuleDescriptor& m : chosen.modules.Modules) {
    // The cache is the run's: a package there counts as a run would count it.
    const std::string cached = ResolvePath(settings.updateFolder + m.PackageFile);
    result.modules.push_back(
        {m.Name, m.Component, m.Size,
         FileExists(cached) && download.MatchesManifest(m.PackageFile, cached)});
    if (!result.modules.back().cached) missing += m.Size;
  }
  // What the run would check before its first download, in the run's own folders.
  if (!chosen.modules.Modules.empty()) {
    result.space = {{settings.updateFolder, missing},
                    {settings.stagingFolder, chosen.modules.TotalSize},
                    {settings.systemFolder, chosen.modules.TotalSize}};
    if (databaseBytes > 0) result.space.push_back({settings.updaterFolder, databaseBytes});
    result.spaceMargin = service.freeSpaceMarginMB << 20;
  }
}

// One line for a waiting updater, one per waiting module.
void Print(const CheckResult& result, std::ostream& out) {
  if (!result.requiredVersion.empty())
    out << "A frissítő cseréje vár: " << TerminalLine(result.updaterVersion) << " -> "
        << TerminalLine(result.requiredVersion) << "\n";
  for (const WaitingModule& m : result.modules)
    out << TerminalLine(m.name) << '\t' << TerminalLine(m.component) << '\t' << m.size << '\t'
        << (m.cached ? "letöltve" : "letöltendő") << "\n";
  for (const WaitingModule& m : result.recalled)
    out << TerminalLine(m.name) << '\t' << TerminalLine(m.component) << '\t' << m.size << '\t'
        << texts::kCheckToRestore << "\n";
  // Then the modules the vendor's rules hold back, in the same columns, with the state's
  // detail (the time of this installation's turn, the module waited for) after it.
  for (const HeldModule& h : result.held) {
    out << TerminalLine(h.name) << '\t' << TerminalLine(h.component) << '\t' << h.size << '\t';
    switch (h.reason) {
      case HeldModule::Reason::Scheduled:
        out << texts::kCheckScheduled << '\t' << FormatDateTime(DateTime::FromUnix(h.from));
        break;
      case HeldModule::Reason::Halted:
        out << texts::kCheckHalted;
        break;
      case HeldModule::Reason::Recalled:
        out << texts::kCheckRecalled;
        break;
      case HeldModule::Reason::Behind:
        out << texts::kCheckBehind << '\t' << TerminalLine(h.after);
        break;
      case HeldModule::Reason::Restored:
        out << texts::kCheckRestored;
        break;
    }
    out << "\n";
  }
  // The pre-flight a run would make: room per file system, others in the databases.
  for (const SpaceUse& use : SpaceUses(result.space, result.spaceMargin))
    out << texts::kCheckSpace << '\t' << use.folder << '\t' << use.needed << '\t' << use.available
        << '\t' << (use.needed > use.available ? texts::kCheckSpaceShort : texts::kCheckSpaceEnough)
        << "\n";
  std::string who;
  for (const OtherAttachment& a : result.others)
    who += (who.empty() ? "" : ", ") + DescribeAttachment(a);
  out << texts::kCheckUsers << '\t' << result.others.size() << '\t' << who << "\n";
  out.flush();
}

// Until when the signed source holds, and a warning for an end that comes within the week:
// on standard error, so that standard output keeps one line per waiting update.
void PrintExpiry(const CheckResult& result, std::ostream& err) {
  const std::time_t now = std::time(nullptr);
  const auto tell = [&](const std::string& stamp, const char* what) {
    if (stamp.empty()) return;
    err << what << " érvényes eddig: " << stamp << "\n";
    const std::time_t end = StampTime(stamp).value_or(0);
    if (end - now < kExpiryWarningSeconds)
      err << "Figyelmeztetés! " << what << " " << (end - now + 86399) / 86400
          << " napon belül lejár (" << stamp << ")!\n";
  };
  tell(result.manifestExpires, "Az aláírt tartalomjegyzék");
  tell(result.signingKeyExpires, "Az aláíró kulcs tanúsítványa");
  err.flush();
}

// --check --json: the whole result as one document, whatever the status.
void PrintJson(const CheckResult& result, const std::string& installation,
               const std::vector<std::string>& reason, std::ostream& out) {
  Json j;
  j["exit_status"] = result.status;
  SetText(j, "installation", installation);
  j["modules"] = Json::array();
  for (const WaitingModule& m : result.modules) {
    Json module;
    SetText(module, "module", m.name);
    SetText(module, "component", m.component);
    module["size"] = m.size;
    module["cached"] = m.cached;
    j["modules"].push_back(module);
  }
  j["modules_held"] = Json::array();
  for (const HeldModule& h : result.held) j["modules_held"].push_back(HeldModuleJson(h));
  j["updater"] = {
      {"version", Utf8Text(result.updaterVersion)},
      {"required",
       result.requiredVersion.empty() ? Json(nullptr) : Json(Utf8Text(result.requiredVersion))}};
  const auto stamp = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  j["manifest_expires"] = stamp(result.manifestExpires);
  j["signing_key_expires"] = stamp(result.signingKeyExpires);
  // The pre-flight a run would make: room per file system, others in the databases.
  j["space"] = Json::array();
  for (const SpaceUse& use : SpaceUses(result.space, result.spaceMargin)) {
    Json fs;
    SetText(fs, "folder", use.folder);
    fs["needed"] = use.needed;
    fs["available"] = use.available;
    fs["enough"] = use.needed <= use.available;
    j["space"].push_back(fs);
  }
  j["users_connected"] = Json::array();
  for (const OtherAttachment& a : result.others) {
    Json user;
    SetText(user, "user", a.user);
    SetText(user, "host", a.host);
    SetText(user, "address", a.address);
    SetText(user, "process", a.process);
    j["users_connected"].push_back(user);
  }
  j["reason"] = Json::array();
  for (const std::string& line : reason) j["reason"].push_back(Utf8Text(line));
  out << JsonDocument(j) << std::flush;
}

}  // namespace

CheckResult CheckForUpdates(const CommandLine& options, std::ostream& out, std::ostream& err) {
  // With --json the lines of standard output give way to one document; standard error
  // stays as it is.
  std::ostringstream lines;
  CheckResult result = CheckLines(options, options.json ? lines : out, err);
  if (options.json) PrintJson(result, result.installation, result.reason, out);
  return result;
}

CheckResult CheckLines(const CommandLine& options, std::ostream& out, std::ostream& err) {
  CheckResult result;
  WizardState wizard;
  SharedSettings settings;
  if (!PrepareUnattended(options, err, wizard, settings)) {
    result.status = kExitNoInstallation;
    return result;
  }
  result.installation = settings.systemFolder;
  // A run that holds either folder may be changing what the check would read. The check
  // itself holds nothing: it must never be the reason that a run is refused.
  for (const std::string* folder : {&settings.systemFolder, &settings.updaterFolder}) {
    if (!RunLock::IsHeld(*folder)) continue;
    err << (folder == &settings.systemFolder ? "Ezen a telepítésen már fut egy frissítés!"
                                             : "Ebből a mappából már fut egy frissítés!")
        << "\n"
        << TerminalLine(*folder) << std::endl;
    result.status = kExitAlreadyRunning;
    result.reason = {folder == &settings.systemFolder ? "Ezen a telepítésen már fut egy frissítés!"
                                                      : "Ebből a mappából már fut egy frissítés!"};
    return result;
  }

  // The reason it could not tell is the failure block a run would log: from its first error
  // line on.
  QuietRunHost host;
  std::vector<std::string> failure;
  const Color errorColor = host.Log().textErrFont.color;
  host.Log().onAppend = [&](const Paragraph& p) {
    const std::string text = p.Text();
    if (failure.empty() && (text.empty() || p.runs.front().font.color != errorColor)) return;
    failure.push_back(TerminalLine(text));
  };
  ServiceConfig service;
  RunEnd failedAs = RunEnd::Failed;
  try {
    auto protection = MachineDataProtection();
    service = LoadServiceConfig(OpenUpdaterIni(), *protection);
    PrivateFolder folder;
    Look(wizard, settings, service, folder.path(), host, result, failedAs);
  } catch (const StopRequest&) {
    failedAs = RunEnd::Stopped;
    failure.push_back(Fmt(texts::kStopped, SignalName(StopSignal())));
  } catch (const SilentAbort& abort) {
    // The reason is in `failure`.
    if (dynamic_cast<const RefusedAbort*>(&abort)) failedAs = RunEnd::SignatureRefused;
  } catch (const std::exception& e) {
    failure.push_back(TerminalText(MessageOf(e)));
  }
  const bool told = failure.empty();
  if (!told) {
    for (const std::string& line : failure) err << line << "\n";
    err.flush();
    result.status = ExitStatusFor(failedAs);
    result.reason = failure;
    result.modules.clear();
    result.held.clear();
    result.recalled.clear();
    result.requiredVersion.clear();
  } else {
    result.status =
        result.modules.empty() && result.recalled.empty() && result.requiredVersion.empty()
            ? kExitOk
            : kExitUpdatesWait;
    Print(result, out);
    PrintExpiry(result, err);
  }
  const std::string metrics = MetricsFilePath(service.metricsFile, settings.updaterFolder);
  if (!metrics.empty()) {
    const int waiting = static_cast<int>(result.modules.size() + result.recalled.size()) +
                        (result.requiredVersion.empty() ? 0 : 1);
    try {
      WriteCheckMetrics(metrics, settings.systemFolder, std::time(nullptr), result.status,
                        told ? waiting : -1, told ? &result.held : nullptr,
                        ExpiryOf({result.manifestExpires, result.signingKeyExpires}));
    } catch (const std::exception& e) {
      err << "plq: " << TerminalText(MessageOf(e)) << std::endl;  // it names the file
    }
  }
  return result;
}

}  // namespace plq
