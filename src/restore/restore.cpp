#include "restore/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "journal/journal.h"
#include "journal/journal_fs.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/halt_point.h"
#include "platform/ini_file.h"
#include "restore/hold.h"
#include "restore/restore_store.h"

namespace plq {

namespace {

std::string ParentOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

std::string SavedPath(const RestorePoint& p, const RestoreEntry& e) {
  return p.folder + kRestoreFilesFolder + "/" + e.file;
}

// The files a restore of `points` (newest first) would find changed: each compared with what
// its point recorded, where a newer point's restore has already put its original.
std::vector<std::string> ChangedSince(const std::vector<RestorePoint>& points) {
  std::vector<std::string> changed;
  std::set<std::string> named;
  std::map<std::string, std::string> afterNewer;  // path -> state once the newer are undone
  for (const RestorePoint& p : points) {
    for (const RestoreEntry& e : p.entries) {
      if (e.kind == RestoreEntry::Kind::Folder) continue;
      const auto known = afterNewer.find(e.path);
      const std::string now = known != afterNewer.end() ? known->second : InstalledState(e.path);
      if (now != e.after && named.insert(e.path).second) changed.push_back(e.path);
    }
    for (const RestoreEntry& e : p.entries) {
      if (e.kind == RestoreEntry::Kind::Saved)
        afterNewer[e.path] = InstalledState(SavedPath(p, e));
      else if (e.kind == RestoreEntry::Kind::New)
        afterNewer[e.path] = "";
    }
  }
  return changed;
}

bool IsEmptyFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  return std::filesystem::is_empty(path, ec) && !ec;
}

// Puts the original of `e` back at its path: linked (or copied) beside it, given its bits
// and time, renamed over whatever is there.
void PutBack(Journal& journal, const RestorePoint& p, const RestoreEntry& e) {
  const std::string parent = ParentOf(e.path);
  journal.ProtectFolders(parent);
  MakeFolders(parent);
  const std::string temp = parent + "/." + FileNameOf(e.path) + kTempFileMark + "-restore";
  journal.Protect(std::vector<std::string>{e.path, temp});
  unlink(temp.c_str());
  const std::string saved = SavedPath(p, e);
  if (link(saved.c_str(), temp.c_str()) != 0) {
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
      throw OsError(errno, e.path);
    CopyFileKeeping(saved, temp, e.mode);
  }
  if (chmod(temp.c_str(), e.mode) != 0) throw OsError(errno, e.path);
  const timespec times[2] = {{0, UTIME_OMIT}, {e.mtimeSec, e.mtimeNsec}};
  if (utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw OsError(errno, e.path);
  if (std::rename(temp.c_str(), e.path.c_str()) != 0) throw OsError(errno, e.path);
}

void Undo(Journal& journal, const RestorePoint& p, std::vector<RestoreAction>& actions) {
  for (auto it = p.entries.rbegin(); it != p.entries.rend(); ++it) {
    const RestoreEntry& e = *it;
    switch (e.kind) {
      case RestoreEntry::Kind::Saved:
        PutBack(journal, p, e);
        actions.push_back({RestoreAction::Kind::Restored, e.path});
        break;
      case RestoreEntry::Kind::New: {
        struct stat st;
        if (lstat(e.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) break;
        journal.Protect(e.path);
        if (unlink(e.path.c_str()) != 0) throw OsError(errno, e.path);
        actions.push_back({RestoreAction::Kind::Removed, e.path});
        break;
      }
      case RestoreEntry::Kind::Folder:
        // A folder that holds what the run did not put there stays.
        if (!IsEmptyFolder(e.path)) break;
        journal.ProtectFolderRemoval(e.path);
        if (rmdir(e.path.c_str()) != 0) throw OsError(errno, e.path);
        actions.push_back({RestoreAction::Kind::FolderRemoved, e.path});
        break;
    }
    HaltPoint("restore-file");
  }
  // The point is used up with the restore: its manifest goes in the same transaction.
  const std::string manifest = p.folder + kRestorePointFile;
  journal.Protect(manifest);
  if (unlink(manifest.c_str()) != 0) throw OsError(errno, manifest);
}

// The history values before the oldest point undone, and the hold of every undone module.
std::vector<std::string> PutHistoryBack(Journal& journal, const std::string& systemIni,
                                        const std::vector<RestorePoint>& undone) {
  journal.Protect(systemIni);
  IniFile ini(systemIni);
  for (const HistoryValue& h : undone.back().history) {
    if (h.present)
      ini.WriteString("update", h.key, h.value);
    else
      ini.DeleteKey("update", h.key);
  }
  // The modules taken back join those held already (by an earlier restore).
  ModuleHolds holds = ReadModuleHolds(systemIni);
  for (auto it = undone.begin(); it != undone.end(); ++it)
    for (const std::string& m : it->modules) {
      if (std::find(holds.held.begin(), holds.held.end(), m) == holds.held.end())
        holds.held.push_back(m);
      holds.released.erase(std::remove(holds.released.begin(), holds.released.end(), m),
                           holds.released.end());
    }
  WriteModuleHolds(systemIni, holds);
  return holds.held;
}

}  // namespace

RestoreOutcome RestoreInstallation(const RestoreRequest& request) {
  RestoreOutcome out;
  RestorePoints found = ListRestorePoints(request.updaterFolder, request.systemFolder, true);
  if (!found.damaged.empty()) {
    out.result = RestoreOutcome::Result::Damaged;
    out.damaged = found.damaged;
    return out;
  }
  if (found.points.empty()) return out;  // nothing to restore
  std::size_t last = 0;
  if (!request.toPoint.empty()) {
    const auto it = std::find_if(found.points.begin(), found.points.end(),
                                 [&](const RestorePoint& p) { return p.id == request.toPoint; });
    if (it == found.points.end()) {
      out.result = RestoreOutcome::Result::UnknownPoint;
      return out;
    }
    last = static_cast<std::size_t>(it - found.points.begin());
  }
  out.undone.assign(found.points.begin(), found.points.begin() + static_cast<long>(last) + 1);
  out.changed = ChangedSince(out.undone);
  if (!out.changed.empty() && !request.force) {
    out.result = RestoreOutcome::Result::Refused;
    return out;
  }
  HaltPoint("restore-start");
  Journal journal(request.systemFolder, request.updaterFolder, request.workFolders);
  try {
    for (const RestorePoint& p : out.undone) Undo(journal, p, out.actions);
    out.held = PutHistoryBack(journal, request.systemIni, out.undone);
    HaltPoint("restore-history");
    journal.Commit();
  } catch (...) {
    if (journal.IsOpen()) journal.Rollback();
    throw;
  }
  journal.Close();
  HaltPoint("restore-drop");
  for (const RestorePoint& p : out.undone) RemoveTree(p.folder);
  out.result = RestoreOutcome::Result::Restored;
  return out;
}

std::string PointThatInstalled(const std::vector<RestorePoint>& newestFirst,
                               const std::string& module) {
  for (const RestorePoint& p : newestFirst)
    if (std::find(p.modules.begin(), p.modules.end(), module) != p.modules.end()) return p.id;
  return "";
}

std::vector<VerifyFinding> VerifyInstallation(const std::vector<RestorePoint>& newestFirst) {
  std::vector<VerifyFinding> findings;
  std::set<std::string> seen;
  for (const RestorePoint& p : newestFirst)
    for (const RestoreEntry& e : p.entries) {
      if (e.kind == RestoreEntry::Kind::Folder || !seen.insert(e.path).second) continue;
      const std::string now = InstalledState(e.path);
      if (now == e.after) continue;
      findings.push_back({e.after.empty() ? VerifyFinding::Kind::Unexpected
                          : now.empty()   ? VerifyFinding::Kind::Missing
                                          : VerifyFinding::Kind::Changed,
                          e.path});
    }
  std::sort(findings.begin(), findings.end(),
            [](const VerifyFinding& a, const VerifyFinding& b) { return a.path < b.path; });
  return findings;
}

}  // namespace plq
