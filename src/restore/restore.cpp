#include "restore/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "journal/journal.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/folder_root.h"
#include "platform/halt_point.h"
#include "platform/ini_file.h"
#include "platform/parallel_for.h"
#include "restore/folder_copy.h"
#include "restore/hold.h"
#include "restore/restore_store.h"

namespace plq {

namespace {

std::string SavedPath(const RestorePoint& p, const RestoreEntry& e) {
  return p.folder + kRestoreFilesFolder + "/" + e.file;
}

// The states of `count` paths (`path` gives each) as they are now, read on the usable cores;
// a failure is that of the first path that fails, as a reading one after another gives it.
std::vector<FileState> StatesNow(std::size_t count,
                                 const std::function<std::string(std::size_t)>& path) {
  std::vector<FileState> states(count);
  ParallelFor(count, UsableCores(), [&](std::size_t i) { states[i] = InstalledState(path(i)); });
  return states;
}

// The files a restore of `points` (newest first) would find changed: each compared with what
// its point recorded, where a newer point's restore has already put its original.
std::vector<std::string> ChangedSince(const std::vector<RestorePoint>& points) {
  std::vector<std::string> changed;
  std::set<std::string> named;
  std::map<std::string, FileState> afterNewer;  // path -> state once the newer are undone
  for (const RestorePoint& p : points) {
    // The paths no newer point puts back are read from the disk, all at once.
    std::vector<const RestoreEntry*> read;
    for (const RestoreEntry& e : p.entries)
      if (e.kind != RestoreEntry::Kind::Folder && !afterNewer.count(e.path)) read.push_back(&e);
    const std::vector<FileState> installed =
        StatesNow(read.size(), [&](std::size_t i) { return read[i]->path; });
    std::size_t next = 0;
    for (const RestoreEntry& e : p.entries) {
      if (e.kind == RestoreEntry::Kind::Folder) continue;
      const auto known = afterNewer.find(e.path);
      const FileState& now = known != afterNewer.end() ? known->second : installed[next++];
      if (now != e.after && named.insert(e.path).second) changed.push_back(e.path);
    }
    std::vector<const RestoreEntry*> saved;
    for (const RestoreEntry& e : p.entries)
      if (e.kind == RestoreEntry::Kind::Saved) saved.push_back(&e);
    const std::vector<FileState> originals =
        StatesNow(saved.size(), [&](std::size_t i) { return SavedPath(p, *saved[i]); });
    next = 0;
    for (const RestoreEntry& e : p.entries) {
      if (e.kind == RestoreEntry::Kind::Saved)
        afterNewer[e.path] = originals[next++];
      else if (e.kind == RestoreEntry::Kind::New)
        afterNewer[e.path] = FileState();
    }
  }
  return changed;
}

// The installation's and the updater folder's descriptors, opened once: every change below
// them is made beneath them, never through a link.
struct Roots {
  const FolderRoot& system;
  const FolderRoot& updater;
  // The folder of `path`: the longer of the two where they nest.
  const FolderRoot& Of(const std::string& path) const {
    const bool inUpdater = path.compare(0, updater.Path().size(), updater.Path()) == 0;
    const bool inSystem = path.compare(0, system.Path().size(), system.Path()) == 0;
    return inUpdater && (!inSystem || updater.Path().size() > system.Path().size()) ? updater
                                                                                    : system;
  }
};

std::string ParentOfPath(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// Puts the original of `e` back at its path: linked (or copied) beside it with its bits and
// time, then renamed over whatever is there.
void PutBack(Journal& journal, const Roots& roots, const FolderRoot& point, const RestoreEntry& e) {
  const FolderRoot& root = roots.Of(e.path);
  const std::string parent = ParentOfPath(e.path);
  journal.ProtectFolders(parent);
  MakeFoldersBeneath(root, parent, 0755);
  const std::string temp = parent + "/." + FileNameOf(e.path) + kTempFileMark + "-restore";
  journal.Protect(std::vector<std::string>{e.path, temp});
  root.Unlink(temp);
  PlaceFile(point, std::string(kRestoreFilesFolder) + "/" + e.file, root, temp, e.mode,
            {e.mtimeSec, e.mtimeNsec}, false);
  if (!root.Rename(temp, e.path)) throw OsError(errno, e.path);
}

void Undo(Journal& journal, const Roots& roots, const RestorePoint& p,
          std::vector<RestoreAction>& actions) {
  const FolderRoot point(p.folder);
  for (auto it = p.entries.rbegin(); it != p.entries.rend(); ++it) {
    const RestoreEntry& e = *it;
    const FolderRoot& root = roots.Of(e.path);
    struct stat st;
    switch (e.kind) {
      case RestoreEntry::Kind::Saved:
        PutBack(journal, roots, point, e);
        actions.push_back({RestoreAction::Kind::Restored, e.path});
        break;
      case RestoreEntry::Kind::New:
        if (!root.Stat(e.path, st) || S_ISDIR(st.st_mode)) break;
        journal.Protect(e.path);
        if (!root.Unlink(e.path)) throw OsError(errno, e.path);
        actions.push_back({RestoreAction::Kind::Removed, e.path});
        break;
      case RestoreEntry::Kind::Folder:
        // A folder that holds what the run did not put there stays.
        if (!root.Stat(e.path, st) || !S_ISDIR(st.st_mode) || !root.Names(e.path).empty()) break;
        journal.ProtectFolderRemoval(e.path);
        if (!root.RemoveFolder(e.path)) throw OsError(errno, e.path);
        actions.push_back({RestoreAction::Kind::FolderRemoved, e.path});
        break;
    }
    HaltPoint("restore-file");
  }
  // The point is used up with the restore: its manifest goes in the same transaction.
  const std::string manifest = p.folder + kRestorePointFile;
  journal.Protect(manifest);
  if (!roots.updater.Unlink(manifest)) throw OsError(errno, manifest);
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
  const FolderRoot system(request.systemFolder), updater(request.updaterFolder);
  const Roots roots{system, updater};
  Journal journal(request.systemFolder, request.updaterFolder, request.workFolders);
  try {
    for (const RestorePoint& p : out.undone) Undo(journal, roots, p, out.actions);
    out.held = PutHistoryBack(journal, request.systemIni, out.undone);
    HaltPoint("restore-history");
    journal.Commit();
  } catch (...) {
    if (journal.IsOpen()) journal.Rollback();
    throw;
  }
  journal.Close();
  HaltPoint("restore-drop");
  for (const RestorePoint& p : out.undone) updater.RemoveTree(p.folder);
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
  std::vector<const RestoreEntry*> newest;  // each path's entry in its newest point
  for (const RestorePoint& p : newestFirst)
    for (const RestoreEntry& e : p.entries)
      if (e.kind != RestoreEntry::Kind::Folder && seen.insert(e.path).second) newest.push_back(&e);
  const std::vector<FileState> states =
      StatesNow(newest.size(), [&](std::size_t i) { return newest[i]->path; });
  for (std::size_t i = 0; i < newest.size(); ++i) {
    const RestoreEntry& e = *newest[i];
    const FileState& now = states[i];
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
