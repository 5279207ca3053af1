#pragma once
// The Firebird client library, wrapped once: a connection with its blob-filter table, data
// sets that give the first row of a query by field name, and the services manager.
// Nothing above this module sees a raw Firebird handle.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace plq {

// A Firebird error, or a data set's field error; the message is the library's own text
// with the password removed.
class DatabaseError : public Error {
 public:
  using Error::Error;
};

// Parameters of a database attachment. A database that is a plain path opens the file with
// the embedded engine; "host:path" reaches a server over TCP.
struct ConnectionParams {
  std::string database;
  std::string userName;
  std::string password;  // never logged or shown
  std::string lcCtype = "WIN1250";
  std::string roleName;
  int sqlDialect = 1;
};

// A client-side blob filter: replaces the value in place (or leaves it as it is).
using BlobFilter = std::function<void(std::string& value)>;

// The kinds of field a data set tells apart.
enum class FieldKind { Integer, String, TextBlob, BinaryBlob, DateTime, Float, Other };

// One field of a row. Text fields and text blobs are UTF-8; binary blobs keep their bytes.
struct Field {
  std::string name;
  FieldKind kind = FieldKind::Other;
  bool isNull = true;
  std::string text;  // the value as text ("" for null)
};

// A column a data set declares; opening fails with a field error when the result has no
// such column or has it with another kind.
struct FieldDeclaration {
  std::string name;
  FieldKind kind;
};

// A query's columns and its first row.
class DataSet {
 public:
  // The columns of the result (isNull and text are meaningless here).
  std::vector<Field> columns;
  // The first row's fields in column order; empty when the result has no rows.
  std::vector<Field> row;

  bool Empty() const { return row.empty(); }
  // The first row's field as text (empty without a row); a field error names a column that
  // is not there.
  const std::string& FieldText(const std::string& name) const;
};

class DbConnection {
 public:
  DbConnection();
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  void Open(const ConnectionParams& params);
  void Close();
  bool IsOpen() const;

  // The filter table: values of a sub-type with a filter pass its decode filter when read
  // (the encode filter is for writes; this program only reads). Values of other sub-types
  // never pass a filter.
  void RegisterBlobFilter(int subType, BlobFilter encode, BlobFilter decode);
  void UnregisterBlobFilter(int subType);

  // Runs the query in its own reading transaction (read, nowait, rec_version,
  // read_committed), checks the declared fields, reads the first row with its blobs whole.
  DataSet Query(const std::string& sql, const std::vector<FieldDeclaration>& declared = {});
  // The same for every row, at most `limit` of them (each row's fields in column order).
  std::vector<std::vector<Field>> QueryRows(const std::string& sql, std::size_t limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The services manager of a server ("service_mgr" locally, "host:service_mgr" over TCP).
class ServiceClient {
 public:
  ServiceClient();
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Attaches without a login prompt; an open attachment is closed first.
  void Attach(const std::string& service, const std::string& userName, const std::string& password);
  void Detach();
  bool IsAttached() const;
  // The version text the service manager reports, e.g. "LI-V3.0.11.33637 Firebird 3.0".
  std::string ServerVersion();

  // Backs up `database` (its path as the service's machine sees it) the way gbak does,
  // streamed to this side: `sink` receives the backup's bytes as they arrive, so the file
  // can lie on this machine whichever machine runs the server. Throws DatabaseError when
  // the service reports a failure (what `sink` throws passes through).
  void Backup(const std::string& database,
              const std::function<void(const char*, std::size_t)>& sink);
  // Restores the backup file `backupFile` into the new database `database` (both as the
  // service's machine sees them); `line` hears each of the service's verbose lines.
  void Restore(const std::string& backupFile, const std::string& database,
               const std::function<void(const std::string&)>& line);

 private:
  void Start(const std::vector<unsigned char>& request);
  void ReadOutput(unsigned char item, const std::function<void(const char*, std::size_t)>& chunk);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plq
