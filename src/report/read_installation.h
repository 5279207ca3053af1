#pragma once
// Reading the installed system's facts from its database at the start of a run.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/fb_client.h"

namespace plq {

class SystemFacts;
class RunHost;
struct InstallationFacts;
struct SharedSettings;
struct ServiceConfig;

// Opens the database named by settings.systemDatabase as service.dbUserName, reads VQSYS
// and VQCLT into facts, logs the application list, parses the connection string into
// settings.dbServer / dbFilePath and collects the machine facts. On failure shows the error
// box ("Hiba az adatbázis megnyitása közben !" with the connection string; the error's
// message as details) and rethrows.
void ReadInstallationFacts(DbConnection& db, SharedSettings& settings, const ServiceConfig& service,
                           SystemFacts& system, RunHost& host, InstallationFacts& facts);

// Asks the services manager of settings.dbServer ("service_mgr" when it is empty) for the
// server's version text. The attachment stays open until CloseDatabase. Throws on failure.
void ReadServerVersion(ServiceClient& services, const SharedSettings& settings,
                       const ServiceConfig& service, InstallationFacts& facts);

// The database half of closing a run's connections; raises nothing.
void CloseDatabase(DbConnection& db, ServiceClient& services);

// The name=value entries of a multi-line APPLS text: each line's name is the text before
// its first "=" (empty for a line without one) and its value the text after the "=" of the
// first line carrying that name (letter case ignored).
std::vector<std::pair<std::string, std::string>> ApplicationEntries(std::string_view appls);

// The VQCLT columns the client data set declares.
const std::vector<FieldDeclaration>& ClientTableColumns();

}  // namespace plq
