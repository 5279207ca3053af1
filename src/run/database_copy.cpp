/*
 * Saves the installation's databases as backup files in one folder and puts them back from there.
 * The two halves meet in a small list file: saving writes it after the last backup, and restoring
 * begins with it and takes from it each backup's name and the connection it belongs to. A restore
 * first makes sure that every database is a file on this machine and has nobody else attached,
 * then restores them all beside the live files, and only then swaps them in by renaming. A scope
 * guard undoes the swaps if a step after the checks fails.
 */
#include "run/database_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "report/database_backup.h"
#include "report/fb_client.h"
#include "run/preflight.h"
#include "run/texts.h"
#include "settings/connection_string.h"
#include "settings/shared_settings.h"
#include "uilib/formats.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {
namespace {

constexpr const char* kListName = "databases";
// Compared whole when the list is read, so a change here makes the lists already written count as
// empty.
constexpr const char* kListHeader = "plq-database-backup 1";

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The file of a connection string when it lies on this machine: a local path, or one on a
// server of this machine; empty otherwise.
std::string LocalFileOf(const std::string& connection) {
  const ConnectionParts parts = ParseConnectionString(connection);
  static const char* const kThisMachine[] = {"", "localhost", "127.0.0.1", "::1"};
  bool here = false;
  for (const char* name : kThisMachine) here = here || EqualsNoCase(parts.server, name);
  // Only an absolute path is taken, as the swap needs a file to put another one beside.
  if (!here || parts.filePath.empty() || parts.filePath[0] != '/') return {};
  std::error_code ec;
  return std::filesystem::is_regular_file(parts.filePath, ec) ? parts.filePath : std::string();
}

// One database being put back: the restored file beside it, then the swap.
struct Swap {
  std::string file, restored, aside;
  bool swapped = false;
};

}  // namespace

std::vector<SavedDatabase> DatabasesToSave(const SharedSettings& settings) {
  std::vector<SavedDatabase> saved{{"system.fbk", Trimmed(settings.systemDatabase)}};
  const std::string map = Trimmed(settings.mapDatabase);
  // An empty mapping name, or the system database's own name in other letter case, adds no second
  // backup.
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
    log.AddDef(Fmt(texts::kBackupLine, db.connection, FormatByteSize(static_cast<double>(bytes))));
    if (service.databaseBackupVerify) {
      TestRestore(file, folder, host);
      log.AddDef(texts::kBackupVerified);
    }
    list += db.file + "\t" + db.connection + "\n";
  }
  // A backup that throws skips this write; without a list the restore answers NothingSaved.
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
    // The first tab ends the file name, so a tab in the connection string stays part of it.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    SavedDatabase db{line.substr(0, tab), line.substr(tab + 1)};
    // Only the names this program writes: a list never leads outside its folder.
    if (db.file == "system.fbk" || db.file == "mapping.fbk") saved.push_back(std::move(db));
  }
  return saved;
}

}  // namespace plq

namespace plq {

DatabaseRestoreRefusal RestoreDatabases(const std::string& folder, const ServiceConfig& service,
                                        RunHost& host) {
  LogDocument& log = host.Log();
  const std::vector<SavedDatabase> saved = ReadSavedDatabases(folder);
  if (saved.empty()) return DatabaseRestoreRefusal::NothingSaved;
  std::vector<Swap> swaps;
  for (const SavedDatabase& db : saved) {
    const std::string file = LocalFileOf(db.connection);
    if (file.empty()) {
      log.AddErr("");
      log.AddErr(texts::kDatabaseNotHere, true);
      log.AddErr(db.connection);
      return DatabaseRestoreRefusal::NotHere;
    }
    // Both names lie in the database's own folder, because rename works only within one file
    // system. swaps[i] belongs to saved[i].
    swaps.push_back({file, file + ".plqtmp-restored", file + ".plqtmp-replaced"});
  }
  // Nobody may lose what they are entering now.
  for (const SavedDatabase& db : saved) {
    DbConnection connection;
    ConnectionParams params;
    params.database = db.connection;
    params.userName = service.dbUserName;
    params.password = service.dbPassword;
    connection.Open(params);
    const std::vector<OtherAttachment> others = OtherAttachments(connection);
    if (!others.empty()) {
      LogConnectedUsers(log, others);
      log.AddErr(texts::kRestoreNeedsNobody);
      return DatabaseRestoreRefusal::UsersConnected;
    }
  }
  log.AddInf(texts::kRestoringDatabase, true);
  // Put back whatever was swapped, and remove what was made, when anything fails.
  struct Undo {
    // A reference, so the guard sees the flags set later; the vector is declared before the guard
    // and so outlives it.
    std::vector<Swap>& swaps;
    bool done = false;
    ~Undo() {
      // The error_code forms report a failure without throwing, so one failed step does not stop
      // the rest of the cleanup.
      std::error_code ec;
      for (Swap& s : swaps) {
        // rename replaces its target, so the old file gets its place back even where the new one
        // is already in.
        if (!done && s.swapped) std::filesystem::rename(s.aside, s.file, ec);
        std::filesystem::remove(s.restored, ec);
        if (done) std::filesystem::remove(s.aside, ec);
      }
    }
  } undo{swaps};
  for (std::size_t i = 0; i < saved.size(); ++i) {
    Swap& s = swaps[i];
    std::error_code ec;
    // Clears what an interrupted restore may have left under this name.
    std::filesystem::remove(s.restored, ec);
    RestoreBackupLocally(folder + saved[i].file, s.restored, host);
    // The server opens the new file as it opened the old one.
    struct stat old {};
    if (stat(s.file.c_str(), &old) != 0) throw OsError(errno, FileAction::Read, s.file);
    // chown goes first because it can clear the set-id bits that chmod then sets.
    if (chown(s.restored.c_str(), old.st_uid, old.st_gid) != 0 ||
        chmod(s.restored.c_str(), old.st_mode & 07777) != 0)
      throw OsError(errno, FileAction::Access, s.restored);
    log.AddDef(Fmt(texts::kRestoredLine, saved[i].connection, folder + saved[i].file));
  }
  for (Swap& s : swaps) {
    if (rename(s.file.c_str(), s.aside.c_str()) != 0)
      throw OsError(errno, FileAction::Rename, s.file);
    // Set between the two renames: if the second fails, no file is in place and the guard must
    // bring the old one back.
    s.swapped = true;
    if (rename(s.restored.c_str(), s.file.c_str()) != 0)
      throw OsError(errno, FileAction::Rename, s.restored);
  }
  // From here the guard deletes the old files instead of putting them back.
  undo.done = true;
  log.AddInf(texts::kDatabaseRestored, true);
  return DatabaseRestoreRefusal::None;
}

}  // namespace plq
