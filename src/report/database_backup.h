#pragma once
// The database's safety before an update: who else is attached to it, how big it is, and a
// backup made through the server's service manager (the way gbak makes one), checked, and
// restored when an administrator asks for it.
#include <cstdint>
#include <string>
#include <vector>

#include "report/fb_client.h"

namespace plq {

class RunHost;

// Another attachment to the database, as the monitoring tables give it.
struct OtherAttachment {
  std::string user;     // MON$USER
  std::string host;     // MON$REMOTE_HOST (empty for a local attachment)
  std::string address;  // MON$REMOTE_ADDRESS
  std::string process;  // MON$REMOTE_PROCESS
};

// The user attachments to `db`'s database besides `db`'s own (the engine's own workers left
// out). A user who is not the database's owner or an administrator sees only attachments of
// the same user name.
std::vector<OtherAttachment> OtherAttachments(DbConnection& db);

// "IBSYS (gep1, 10.0.0.5)": who an attachment is, without anything secret.
std::string DescribeAttachment(const OtherAttachment& a);

// The database's size in bytes: its pages times the page size.
std::int64_t DatabaseBytes(DbConnection& db);

// Where a connection string's service manager is: "service_mgr" for a local database,
// "host:service_mgr" for one on a server.
std::string ServiceManagerOf(const std::string& connection);

// Backs up the database of `connection` through its service manager into `file` on this
// machine: written under a temporary name and renamed only when the service ended without
// an error and the file passed CheckBackupFile. `expected` (the database's size, 0 when
// unknown) scales the gauge and the terminal's progress line. Returns the backup's size.
// Throws Error (nothing is left at `file` then).
std::int64_t BackupDatabase(const std::string& connection, const std::string& userName,
                            const std::string& password, const std::string& file,
                            std::int64_t expected, RunHost& host);

// Throws Error unless `file` is a whole backup: it starts with the backup format's header
// and its last record is the end-of-backup record.
void CheckBackupFile(const std::string& file);

// Restores `file` with this machine's own engine into the new database `database` (which
// must not exist). Throws Error; a database half made is removed.
void RestoreBackupLocally(const std::string& file, const std::string& database, RunHost& host);

// A test restore of `file` into a temporary database in `scratchFolder`, removed after.
void TestRestore(const std::string& file, const std::string& scratchFolder, RunHost& host);

}  // namespace plq
