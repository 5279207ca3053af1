/*
 * Gathers what a run needs to know about the installed system: facts from its database, the
 * location of that database, the machine's facts and the server version. ReadInstallationFacts
 * comes first, because it parses the connection string into settings.dbServer, which
 * ReadServerVersion then uses to address the services manager. Results accumulate in the caller's
 * InstallationFacts. The database connection and the service attachment stay open after a
 * successful read until CloseDatabase ends both.
 */
#include "report/read_installation.h"

#include <map>

#include "report/installation_facts.h"
#include "report/system_info.h"
#include "settings/connection_string.h"
#include "settings/shared_settings.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"

#include "platform/codepage.h"

namespace plq {
namespace {

// Lines as a string list takes them from a text: CR, LF and CR LF end a line; a final line
// break adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Skips CR LF as one break. In "a\r\nb" the break is found at 1 and the next line starts at 3,
    // while "a\n\nb" yields an empty line between the two.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

void ReadFacts(DbConnection& db, SharedSettings& settings, const ServiceConfig& service,
               RunHost& host, InstallationFacts& facts) {
  // The connection may still be open from an earlier use, so it is closed before it is opened with
  // the current settings.
  db.Close();
  ConnectionParams params;
  params.database = settings.systemDatabase;
  params.userName = service.dbUserName;
  params.password = service.dbPassword;
  db.Open(params);

  const DataSet system = db.Query("SELECT * FROM VQSYS");
  auto text = [&](const char* name) { return system.FieldText(name); };
  facts.installedVersion = text("AKTVER");
  facts.userName = text("USRNAME");
  facts.installNo1 = text("USRNUM");
  facts.installNo2 = text("USRNUM2");
  // The two parts are also kept separately because the installation package's file name is made
  // from them without the slash.
  facts.installNumber = facts.installNo1 + "/" + facts.installNo2;
  facts.installDate = text("REGDATE");
  const std::string appls = text("APPLS");

  facts.companyName.clear();
  // The declared columns go along with the query. Ordering by NN makes the row with the lowest
  // number the one that supplies the company name; an empty table leaves the name blank.
  const DataSet clients = db.Query("SELECT * FROM VQCLT ORDER BY NN", ClientTableColumns());
  if (!clients.Empty()) facts.companyName = clients.FieldText("CEG");

  host.Log().AddInf(LoadStr(64161), true);
  // Name and value are appended together, so the same index in both lists belongs to one entry.
  for (const auto& [name, value] : ApplicationEntries(appls)) {
    facts.applicationNames.push_back(name);
    facts.applicationValues.push_back(value);
    host.Log().AddDef(Fmt(" - %s: %s", name, value));
  }
  host.Log().AddDef("");

  // Has to run before the two assignments below, which copy the file path and server it fills in.
  // ReadSystemFacts later finds the machine and the disk through those copies.
  ParseConnectionString(settings.systemDatabase, settings);
  // No drive letters here: the disk is found from the database file's own path.
  facts.dataDrive = settings.dbFilePath;
  facts.wmiTarget = settings.dbServer;
}

}  // namespace

// The list is built once, on the first call, and the returned reference stays valid for the rest
// of the program.
const std::vector<FieldDeclaration>& ClientTableColumns() {
  using K = FieldKind;
  static const std::vector<FieldDeclaration> columns = [] {
    std::vector<FieldDeclaration> c{{"NN", K::Integer}};
    for (const char* name :
         {"CEG",   "IRSZ",  "HELY",  "KER",  "KOZ",  "KJL",   "HSZ",   "EP",    "LP",      "EM",
          "AJ",    "PIRSZ", "PHELY", "PKER", "PKOZ", "PKJL",  "PHSZ",  "PEP",   "PLP",     "PEM",
          "PAJ",   "ADSZ",  "JEAD",  "TBSZ", "KSH",  "BANK1", "BNSZ1", "BANK2", "BNSZ2",   "BANK3",
          "BNSZ3", "CBNEV", "CBJSZ", "TEL",  "FAX",  "WWW",   "EMAIL", "ALIAS", "CATEGORY"})
      c.push_back({name, K::String});
    for (const char* name : {"TELS", "FAXES", "WWWS", "EMAILS", "APPL", "PRMS", "MEMO"})
      c.push_back({name, K::TextBlob});
    c.push_back({"REGDATE", K::DateTime});
    c.push_back({"DAT", K::DateTime});
    c.push_back({"CHK", K::Float});
    c.push_back({"LOGO", K::BinaryBlob});
    return c;
  }();
  return columns;
}

// Works in two passes: the first indexes values by lower-cased name, the second emits one entry
// per line in the original order. For the lines "A=1", "a=2" and "B" the result is ("A", "1"),
// ("a", "1") and ("", "").
std::vector<std::pair<std::string, std::string>> ApplicationEntries(std::string_view appls) {
  const std::vector<std::string_view> lines = SplitLines(appls);
  // The first value of each name; only lines with "=" carry one.
  std::map<std::string, std::string_view> firstValue;
  for (std::string_view line : lines) {
    const auto eq = line.find('=');
    if (eq != std::string_view::npos)
      firstValue.try_emplace(Utf8Lower(line.substr(0, eq)), line.substr(eq + 1));
  }
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(lines.size());
  for (std::string_view line : lines) {
    const auto eq = line.find('=');
    std::string name(eq == std::string_view::npos ? std::string_view() : line.substr(0, eq));
    // Looked up before the name is moved into the entry. A line without "=" searches for the empty
    // name, so it gets a value only if some line starts with "=".
    const auto value = firstValue.find(Utf8Lower(name));
    entries.emplace_back(std::move(name),
                         value == firstValue.end() ? std::string() : std::string(value->second));
  }
  return entries;
}

void ReadInstallationFacts(DbConnection& db, SharedSettings& settings, const ServiceConfig& service,
                           SystemFacts& system, RunHost& host, InstallationFacts& facts) {
  try {
    ReadFacts(db, settings, service, host, facts);
  } catch (const std::exception& e) {
    host.ShowError(LoadStr(64167) + Fmt(";(%s)", settings.systemDatabase), e.what());
    // Rethrows the original exception with its type intact, so the caller still sees the failure
    // after the box was shown.
    throw;
  }
  // Reached only after the database was read, since it depends on dataDrive and wmiTarget. It
  // stays outside the try because missing machine facts are no reason for the database error box.
  ReadSystemFacts(system, facts);
}

void ReadServerVersion(ServiceClient& services, const SharedSettings& settings,
                       const ServiceConfig& service, InstallationFacts& facts) {
  // A server name becomes a prefix: "srv1" gives "srv1:service_mgr". Without one the plain name
  // addresses the local services manager.
  const std::string name =
      settings.dbServer.empty() ? "service_mgr" : settings.dbServer + ":service_mgr";
  services.Attach(name, service.dbUserName, service.dbPassword);
  facts.serverVersion = services.ServerVersion();
}

void CloseDatabase(DbConnection& db, ServiceClient& services) {
  db.Close();
  services.Detach();
}

}  // namespace plq
