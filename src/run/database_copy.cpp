#include "run/database_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "report/database_backup.h"
#include "run/preflight.h"
#include "run/texts.h"
#include "settings/shared_settings.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {
namespace {

constexpr const char* kListName = "databases";
constexpr const char* kListHeader = "plq-database-backup 1";

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<SavedDatabase> DatabasesToSave(const SharedSettings& settings) {
  std::vector<SavedDatabase> saved{{"system.fbk", Trimmed(settings.systemDatabase)}};
  const std::string map = Trimmed(settings.mapDatabase);
  if (!map.empty() && !EqualsNoCase(map, saved[0].connection))
    saved.push_back({"mapping.fbk", map});
  return saved;
}

void SaveDatabases(const SharedSettings& settings, const ServiceConfig& service,
                   const std::string& folder, std::int64_t systemBytes, RunHost& host) {
  LogDocument& log = host.Log();
  MakeFolders(folder, 0700);
  if (chmod(folder.c_str(), 0700) != 0) throw OsError(errno, FileAction::Access, folder);
  // The folder holds no usable backup until the new list is written.
  std::error_code ec;
  std::filesystem::remove(folder + kListName, ec);
  std::string list = std::string(kListHeader) + "\n";
  for (const SavedDatabase& db : DatabasesToSave(settings)) {
    const std::string file = folder + db.file;
    const std::int64_t bytes =
        BackupDatabase(db.connection, service.dbUserName, service.dbPassword, file,
                       db.file == "system.fbk" ? systemBytes : 0, host);
    log.AddDef(Fmt(texts::kBackupLine, db.connection, SpaceText(bytes)));
    if (service.databaseBackupVerify) {
      TestRestore(file, folder, host);
      log.AddDef(texts::kBackupVerified);
    }
    list += db.file + "\t" + db.connection + "\n";
  }
  WriteFileAtomic(folder + kListName, list, 0600);
}

std::vector<SavedDatabase> ReadSavedDatabases(const std::string& folder) {
  const std::optional<std::string> text = ReadWholeFile(folder + kListName, 1 << 16);
  std::vector<SavedDatabase> saved;
  if (!text) return saved;
  std::istringstream lines(*text);
  std::string line;
  if (!std::getline(lines, line) || line != kListHeader) return saved;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    SavedDatabase db{line.substr(0, tab), line.substr(tab + 1)};
    // Only the names this program writes: a list never leads outside its folder.
    if (db.file == "system.fbk" || db.file == "mapping.fbk") saved.push_back(std::move(db));
  }
  return saved;
}

}  // namespace plq
