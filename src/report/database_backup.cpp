#include "report/database_backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/format_text.h"
#include "platform/stop_request.h"
#include "report/texts.h"
#include "settings/connection_string.h"
#include "uilib/run_host.h"

namespace plq {
namespace {

// The first bytes of a backup: the program-attributes record and the format's attribute.
constexpr unsigned char kBackupHeader[] = {0x00, 0x02, 0x04};
// The record that ends a backup; only zeros of the last block may follow it.
constexpr unsigned char kEndRecord = 10;
// The verbose line of a restore that reached its end.
constexpr const char* kRestoreFinished = "finishing, closing, and going home";

const std::string& FieldOf(const std::vector<Field>& row, const char* name) {
  for (const Field& f : row)
    if (EqualsNoCase(f.name, name)) return f.text;
  throw DatabaseError(Fmt(texts::kNoSuchField, name));
}

// A file descriptor closed at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw OsError(errno, FileAction::Open, path);
  }
  ~Descriptor() { close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Removes a database file made by a restore unless it was kept.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(std::string path) : path_(std::move(path)) {}
  ~ScratchDatabase() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove(path_, ec);
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

std::vector<OtherAttachment> OtherAttachments(DbConnection& db) {
  // The engine's own workers (cache writer, garbage collector) carry the system flag.
  const auto rows = db.QueryRows(
      "SELECT MON$USER, MON$REMOTE_HOST, MON$REMOTE_ADDRESS, MON$REMOTE_PROCESS "
      "FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
      "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION ORDER BY MON$ATTACHMENT_ID",
      1000);
  std::vector<OtherAttachment> others;
  for (const auto& row : rows)
    others.push_back({FieldOf(row, "MON$USER"), FieldOf(row, "MON$REMOTE_HOST"),
                      FieldOf(row, "MON$REMOTE_ADDRESS"), FieldOf(row, "MON$REMOTE_PROCESS")});
  return others;
}

std::string DescribeAttachment(const OtherAttachment& a) {
  std::string where;
  for (const std::string* part : {&a.host, &a.address})
    if (!part->empty()) where += (where.empty() ? "" : ", ") + *part;
  if (where.empty()) where = texts::kLocalAttachment;
  std::string text = (a.user.empty() ? std::string("?") : a.user) + " (" + where + ")";
  if (!a.process.empty()) text += " " + a.process;
  return text;
}

std::int64_t DatabaseBytes(DbConnection& db) {
  const auto rows = db.QueryRows("SELECT MON$PAGE_SIZE, MON$PAGES FROM MON$DATABASE", 1);
  if (rows.empty()) return 0;
  try {
    return std::stoll(FieldOf(rows[0], "MON$PAGE_SIZE")) *
           std::stoll(FieldOf(rows[0], "MON$PAGES"));
  } catch (const std::logic_error&) {
    return 0;
  }
}

std::string ServiceManagerOf(const std::string& connection) {
  const ConnectionParts parts = ParseConnectionString(connection);
  return parts.server.empty() ? "service_mgr" : parts.server + ":service_mgr";
}

std::int64_t BackupDatabase(const std::string& connection, const std::string& userName,
                            const std::string& password, const std::string& file,
                            std::int64_t expected, RunHost& host) {
  const ConnectionParts parts = ParseConnectionString(connection);
  const std::string name = FileNameOf(file);
  TempFile out(file);
  std::int64_t written = 0;
  struct StepEnd {
    RunHost& host;
    ~StepEnd() { host.StepEnded(); }
  } stepEnd{host};
  host.SetGaugeRange(0, expected);
  host.SetGaugePosition(0);
  try {
    ServiceClient services;
    services.Attach(ServiceManagerOf(connection), userName, password);
    services.Backup(parts.filePath, [&](const char* data, std::size_t size) {
      out.Write(data, size);
      written += static_cast<std::int64_t>(size);
      host.SetGaugePosition(written);
      host.StepProgress(StepKind::Backup, name, written, expected);
      host.ProcessEvents();
      CheckStop();
    });
  } catch (const DatabaseError& e) {
    throw DatabaseError(WithDetail(texts::kBackupServiceFailed, e.what()));
  }
  out.Close(0600, std::nullopt);
  // Checked under its temporary name: a file that is not a whole backup never gets the name.
  CheckBackupFile(out.TempPath());
  out.Commit();
  host.SetGaugePosition(expected);
  return written;
}

void CheckBackupFile(const std::string& file) {
  Descriptor fd(file);
  unsigned char head[sizeof kBackupHeader] = {};
  if (pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, kBackupHeader, sizeof head) != 0)
    throw Error(Fmt(texts::kNotABackup, file));
  // Backwards from the end over the last block's zeros to the last record's end.
  off_t end = lseek(fd.get(), 0, SEEK_END);
  if (end < 0) throw OsError(errno, FileAction::Read, file);
  char block[65536];
  while (end > 0) {
    const off_t start = end > off_t(sizeof block) ? end - off_t(sizeof block) : 0;
    const ssize_t got = pread(fd.get(), block, static_cast<std::size_t>(end - start), start);
    if (got != end - start) throw OsError(got < 0 ? errno : EIO, FileAction::Read, file);
    for (ssize_t i = got - 1; i >= 0; --i) {
      if (block[i] == 0) continue;
      if (static_cast<unsigned char>(block[i]) == kEndRecord) return;
      throw Error(Fmt(texts::kBackupIncomplete, file));
    }
    end = start;
  }
  throw Error(Fmt(texts::kBackupIncomplete, file));
}

void RestoreBackupLocally(const std::string& file, const std::string& database, RunHost& host) {
  CheckBackupFile(file);
  ScratchDatabase made(database);
  // A restore that runs out of a backup asks for its next volume and may end without an
  // error: only one that reached its closing line is whole.
  bool finished = false;
  try {
    ServiceClient services;
    // This machine's own engine: it reads the file where it lies, any account will do.
    services.Attach("service_mgr", "SYSDBA", "");
    services.Restore(file, database, [&](const std::string& line) {
      finished = finished || line.find(kRestoreFinished) != std::string::npos;
      host.ProcessEvents();
    });
    if (!finished) throw DatabaseError(texts::kRestoreUnfinished);
    DbConnection restored;
    ConnectionParams params;
    params.database = database;
    params.userName = "SYSDBA";
    restored.Open(params);
    restored.QueryRows("SELECT COUNT(*) FROM RDB$RELATIONS", 1);
  } catch (const DatabaseError& e) {
    throw DatabaseError(WithDetail(Fmt(texts::kRestoreFailed, file), e.what()));
  }
  made.Keep();
}

void TestRestore(const std::string& file, const std::string& scratchFolder, RunHost& host) {
  const std::string scratch = scratchFolder + "test-restore.plqtmp.fdb";
  ScratchDatabase remove(scratch);
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  RestoreBackupLocally(file, scratch, host);
}

}  // namespace plq
