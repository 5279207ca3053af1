#pragma once
// What a run checks before its first change: room on every file system it will write to,
// and nobody else working in the installation's databases.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/database_backup.h"

namespace plq {

class LogDocument;
class RunHost;
struct ServiceConfig;

// Bytes a run will write below a folder.
struct SpaceNeed {
  std::string folder;
  std::int64_t bytes = 0;
};

// What a run needs on one file system (the margin included) and what is free there, named
// by the first folder given on it.
struct SpaceUse {
  std::string folder;
  std::int64_t needed = 0;
  std::int64_t available = 0;
};
// The needs added up per file system, in the order their first folders were given.
std::vector<SpaceUse> SpaceUses(const std::vector<SpaceNeed>& needs, std::int64_t margin);

// A file system that lacks room.
using SpaceShortage = SpaceUse;

// Adds up the needs of each file system (folders on one file system share its room), adds
// `margin` to each, and gives the file systems where that is more than what is free.
std::vector<SpaceShortage> FindShortages(const std::vector<SpaceNeed>& needs, std::int64_t margin);

// The run's block for shortages: which folder needs how much more.
void LogShortages(LogDocument& log, const std::vector<SpaceShortage>& shortages);

// Counts the others attached to the databases (`count` gives them) and decides whether the
// run goes on: nobody, or the administrator said go on (a host that can ask), or the
// service setting "WhenUsersConnected" allows it (ignore; wait until they are gone or the
// time is up). Logs who was attached. False: the run must end before any change.
bool AllowConnectedUsers(const std::function<std::vector<OtherAttachment>()>& count,
                         const ServiceConfig& service, RunHost& host);

// The block of attachments that hold a run (or a restore) off.
void LogConnectedUsers(LogDocument& log, const std::vector<OtherAttachment>& others);

}  // namespace plq
