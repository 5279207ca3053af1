#pragma once
// Going back: an installation returned to its state before a restore point, all or nothing,
// through the same journal as a run (a stop at any moment ends, at the next start, before or
// after the restore); and the comparison of the installed files with what the points
// recorded.
#include <string>
#include <vector>

#include "restore/restore_point.h"

namespace plq {

struct RestoreRequest {
  std::string updaterFolder, systemFolder;  // whole (RealFolder), with "/"
  std::string systemIni;                    // the installation's INI file
  std::vector<std::string> workFolders;     // the updater's cache, staging and log folders
  std::string toPoint;                      // the point to go back before; empty: the newest
  bool force = false;                       // also over files changed since their point
};

struct RestoreAction {
  enum class Kind { Restored, Removed, FolderRemoved };
  Kind kind;
  std::string path;
};

struct RestoreOutcome {
  enum class Result { Restored, NothingToRestore, UnknownPoint, Refused, Damaged };
  Result result = Result::NothingToRestore;
  std::vector<RestorePoint> undone;    // the points gone back over, newest first
  std::vector<std::string> changed;    // files changed since their point (refused, or forced)
  std::vector<std::string> damaged;    // points that must not be used (Damaged)
  std::vector<RestoreAction> actions;  // what the restore did, in order
  std::vector<std::string> held;       // the modules held back now
};

// Returns the installation to its state before `request.toPoint` (the newest point when
// empty), undoing the newer points first, newest first; puts the history values back and
// holds the points' modules. Refuses, changing nothing, when a point is damaged or (without
// `force`) a file changed since its point recorded it. The consumed points go. The caller
// holds both folders' run locks and has put right what an interrupted run left. Throws
// Error when a change fails: everything is then rolled back (or, stopped dead, rolled back
// at the next start).
RestoreOutcome RestoreInstallation(const RestoreRequest& request);

// The newest point whose run installed `module`; empty when none did.
std::string PointThatInstalled(const std::vector<RestorePoint>& newestFirst,
                               const std::string& module);

struct VerifyFinding {
  enum class Kind { Changed, Missing, Unexpected };
  Kind kind;
  std::string path;
};

// The installed files compared with what the points recorded of them (a path's newest
// point counts): those changed, missing, or there where the run left none.
std::vector<VerifyFinding> VerifyInstallation(const std::vector<RestorePoint>& newestFirst);

}  // namespace plq
