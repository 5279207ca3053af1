#pragma once
// The installation's databases, saved through the service manager before a run's first
// command, and put back when an administrator asks for it.
#include <cstdint>
#include <string>
#include <vector>

namespace plq {

class RunHost;
struct ServiceConfig;
struct SharedSettings;

// One saved database: its backup's name in the folder and where it was read from.
struct SavedDatabase {
  std::string file;        // "system.fbk", "mapping.fbk"
  std::string connection;  // the connection string as the installation names it
};

// The databases a backup covers: the system database, and the mapping database when it
// names another one.
std::vector<SavedDatabase> DatabasesToSave(const SharedSettings& settings);

// Backs up each database into `folder` (made 0700) and checks it (with
// "DatabaseBackupVerify" also by a test restore), logging a line for each; the list of what
// the folder holds ("databases") is written last, so a folder without it holds no usable
// backup. `systemBytes` (the system database's size) scales the progress. Throws Error.
void SaveDatabases(const SharedSettings& settings, const ServiceConfig& service,
                   const std::string& folder, std::int64_t systemBytes, RunHost& host);

// What `folder` holds, from its list; empty when it has none.
std::vector<SavedDatabase> ReadSavedDatabases(const std::string& folder);

// Why a restore of the databases did not begin.
enum class DatabaseRestoreRefusal { None, NothingSaved, UsersConnected, NotHere };

// Puts the databases saved in `folder` back in their places, each restored by this machine's
// engine into a temporary file beside it and then renamed into place; the replaced files
// stay aside until every one has been restored, and are put back when any fails. Refused
// before any change when the folder holds no whole backup, when anyone is attached to one
// of the databases (`service`'s account counts them), or when a database's file does not
// lie on this machine. Logs what it did; throws Error when a restore fails.
DatabaseRestoreRefusal RestoreDatabases(const std::string& folder, const ServiceConfig& service,
                                        RunHost& host);

}  // namespace plq
