/*
 * Keeps an installation's restore points as numbered folders on disk: it makes the next one, lists
 * those that are there and deletes the oldest. The order of the points comes from their folder
 * names. Listing first settles what each folder is by the manifests lying in it, then reads the
 * points in parallel, and gives back the sound points and the messages of the damaged ones.
 * Retention works from the order and the byte sums found there.
 */
#include "restore/restore_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/folder_root.h"
#include "platform/parallel_for.h"
#include "restore/point_writer.h"
#include "trust/signing.h"

namespace plq {

namespace {

constexpr std::size_t kIdDigits = 6;

// A name of another length or with a non-digit is passed over: "000012" counts, "12" and the
// "installation" file in the same folder do not.
bool IsPointId(const std::string& name) {
  return name.size() == kIdDigits && name.find_first_not_of("0123456789") == std::string::npos;
}

// The point folders' names, sorted (oldest first).
std::vector<std::string> PointIds(const std::string& root) {
  std::vector<std::string> ids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), closedir);
  if (!dir) return ids;
  while (dirent* e = readdir(dir.get()))
    if (IsPointId(e->d_name)) ids.push_back(e->d_name);
  // Every name has six digits, so sorting them as text also sorts them by number.
  std::sort(ids.begin(), ids.end());
  return ids;
}

void MakePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw OsError(errno, folder);
  struct stat st;
  // An existing folder is accepted, but it must be a real one: lstat does not follow a symbolic
  // link, which then fails with ENOTDIR.
  if (lstat(folder.c_str(), &st) != 0) throw OsError(errno, folder);
  if (!S_ISDIR(st.st_mode)) throw OsError(ENOTDIR, folder);
  if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0)
    throw OsError(errno, folder);
}

}  // namespace

std::string RestorePointsFolder(const std::string& updaterFolder, const std::string& systemFolder) {
  return updaterFolder + "restore/" + Sha256Hex(systemFolder).substr(0, 16) + "/";
}

std::string MakeRestorePointFolder(const std::string& updaterFolder,
                                   const std::string& systemFolder) {
  MakePrivateFolder(updaterFolder + "restore");
  const std::string root = RestorePointsFolder(updaterFolder, systemFolder);
  // The final slash is cut because lstat follows a symbolic link when the path ends in one, and
  // the link would then pass for a folder.
  MakePrivateFolder(root.substr(0, root.size() - 1));
  // For the administrator who looks: which installation these points are of.
  if (!ReadWholeFile(root + "installation"))
    WriteFileAtomic(root + "installation", systemFolder + "\n", 0600);
  const std::vector<std::string> ids = PointIds(root);
  // One above the highest number, so a gap is not filled: with 000001 and 000004 there, the next
  // is 000005.
  unsigned long next = ids.empty() ? 1 : std::stoul(ids.back()) + 1;
  for (;; ++next) {
    char id[16];
    std::snprintf(id, sizeof id, "%06lu", next);
    const std::string folder = root + id;
    // mkdir both tests and claims the number: when an entry of that name exists, EEXIST leads on
    // to the next one.
    if (mkdir(folder.c_str(), 0700) == 0) {
      if (chmod(folder.c_str(), 0700) != 0) throw OsError(errno, folder);
      return folder + "/";
    }
    if (errno != EEXIST) throw OsError(errno, folder);
  }
}

RestorePoints ListRestorePoints(const std::string& updaterFolder, const std::string& systemFolder,
                                bool tidy, const std::string& keep, PointDetail detail,
                                const RestorePoint* made) {
  const std::string root = RestorePointsFolder(updaterFolder, systemFolder);
  const std::vector<std::string> ids = PointIds(root);
  // Per point, newest first: its folder to read, or why it must not be used.
  struct Look {
    std::string folder, damaged;
    std::optional<RestorePoint> point;
  };
  std::vector<Look> looks;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const std::string folder = root + *it + "/";
    struct stat st;
    // Only ENOENT counts as a missing manifest; after another error the folder is left for the
    // reading to judge.
    if (tidy && folder != keep && lstat((folder + kRestorePointFile).c_str(), &st) != 0 &&
        errno == ENOENT && lstat((folder + kPendingPointFile).c_str(), &st) == 0) {
      // Its run committed and stopped before the point was finished: it is finished now.
      try {
        FinishPendingPoint(folder, systemFolder, updaterFolder);
      } catch (const Error& e) {
        // Listed here and skipped, since the removal further down would otherwise delete this
        // folder for having no manifest.
        looks.push_back({"", e.what(), std::nullopt});
        continue;
      }
    }
    // A finished point's pending manifest left by a stop right after the point was written.
    if (tidy && folder != keep && lstat((folder + kRestorePointFile).c_str(), &st) == 0 &&
        lstat((folder + kPendingPointFile).c_str(), &st) == 0) {
      try {
        FolderRoot(folder).Unlink(kPendingPointFile);
      } catch (const Error&) {
        // Not a folder of plq's own: the reading below tells why.
      }
    }
    if (lstat((folder + kRestorePointFile).c_str(), &st) != 0 && errno == ENOENT) {
      // Never whole, or consumed: nothing in it is anyone's way back.
      struct stat own;
      if (tidy && folder != keep && lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode))
        FolderRoot(updaterFolder).RemoveTree(folder);
      continue;
    }
    if (made && folder == made->folder) {
      looks.push_back({"", "", *made});
      continue;
    }
    looks.push_back({folder, "", std::nullopt});
  }
  // The points are read each on a core of its own: they share nothing.
  ParallelFor(looks.size(), UsableCores(), [&](std::size_t i) {
    // Each task writes only its own element and the vector no longer grows, so no lock is needed
    // and the order stays newest first.
    Look& look = looks[i];
    if (look.folder.empty()) return;
    try {
      look.point =
          detail == PointDetail::Entries
              ? ReadRestorePoint(look.folder, systemFolder, updaterFolder)
              : ScanRestorePoint(look.folder, systemFolder, updaterFolder, kRestorePointFile, {});
      look.point->bytes = FolderBytes(look.folder);
    } catch (const Error& e) {
      look.damaged = e.what();
    }
  });
  RestorePoints found;
  for (Look& look : looks) {
    if (look.point)
      found.points.push_back(std::move(*look.point));
    else
      found.damaged.push_back(std::move(look.damaged));
  }
  return found;
}

std::uint64_t FolderBytes(const std::string& folder) {
  std::uint64_t bytes = 0;
  std::set<std::pair<dev_t, ino_t>> seen;  // files of more than one name
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string dirPath = pending.back();
    pending.pop_back();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dirPath.c_str()), closedir);
    if (!dir) continue;
    while (dirent* e = readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = (dirPath.back() == '/' ? dirPath : dirPath + "/") + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      // lstat does not follow links, so a symbolic link counts with its own size. A 10-byte file
      // with two names below the folder adds 10, not 20.
      if (S_ISDIR(st.st_mode))
        pending.push_back(path);
      else if (st.st_nlink == 1 || seen.insert({st.st_dev, st.st_ino}).second)
        bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return bytes;
}

std::vector<RestorePoint> ApplyRetention(const std::string& updaterFolder,
                                         std::vector<RestorePoint> newestFirst, int count,
                                         std::uint64_t maxBytes) {
  std::vector<RestorePoint> dropped;
  const FolderRoot updater(updaterFolder);
  std::uint64_t total = 0;
  for (const RestorePoint& p : newestFirst) total += p.bytes;
  // The byte limit stops at the last point. With count 3, maxBytes 100 and sizes 50, 40, 30, 20,
  // the 20 goes for the count, which leaves 120, then the 30 for the bytes, which leaves 90.
  while (!newestFirst.empty() && (static_cast<int>(newestFirst.size()) > count ||
                                  (newestFirst.size() > 1 && total > maxBytes))) {
    RestorePoint oldest = std::move(newestFirst.back());
    newestFirst.pop_back();
    total -= oldest.bytes;
    updater.RemoveTree(oldest.folder);
    dropped.insert(dropped.begin(), std::move(oldest));
  }
  return dropped;
}

}  // namespace plq
