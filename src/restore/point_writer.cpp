#include "restore/point_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "journal/journal_fs.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/ini_file.h"
#include "restore/restore_store.h"

namespace plq {

const char* const kPointHistoryKeys[3] = {"LastUpd", "LastReg", "UpdDate"};

namespace {

// The modification time in a journal identity ("dev:ino:size:sec:nsec:csec:cnsec").
bool MtimeOf(const std::string& identity, std::int64_t& sec, long& nsec) {
  long long parts[7];
  return std::sscanf(identity.c_str(), "%lld:%lld:%lld:%lld:%lld:%lld:%lld", &parts[0], &parts[1],
                     &parts[2], &parts[3], &parts[4], &parts[5], &parts[6]) == 7 &&
         (sec = parts[3], nsec = static_cast<long>(parts[4]), true);
}

}  // namespace

RestorePointWriter::RestorePointWriter(std::string updaterFolder, std::string systemFolder,
                                       std::string systemIni)
    : updaterFolder_(std::move(updaterFolder)),
      systemFolder_(std::move(systemFolder)),
      systemIni_(std::move(systemIni)) {
  const IniFile ini(systemIni_);
  for (const char* key : kPointHistoryKeys) {
    const std::optional<std::string> value = ini.Read("update", key);
    history_.push_back({key, value.has_value(), value.value_or("")});
  }
  folder_ = MakeRestorePointFolder(updaterFolder_, systemFolder_);
}

RestorePointWriter::~RestorePointWriter() {
  if (!done_) Discard();
}

void RestorePointWriter::KeepOriginals(const Journal::Half& half) noexcept {
  try {
    const std::string files = folder_ + kRestoreFilesFolder + "/";
    if (mkdir(files.c_str(), 0700) != 0 && errno != EEXIST) throw OsError(errno, files);
    for (const JournalEntry& e : half.record.entries) {
      RestoreEntry r;
      r.path = e.path;
      switch (e.kind) {
        case JournalEntry::Kind::Saved: {
          r.kind = RestoreEntry::Kind::Saved;
          r.file = (half.primary ? "p" : "s") + e.number;
          r.mode = e.mode;
          if (!MtimeOf(e.identity, r.mtimeSec, r.mtimeNsec)) throw Error("identity");
          const std::string from = half.dir + "/" + e.number;
          const std::string to = files + r.file;
          // The journal's link becomes the point's: the original costs no second copy.
          if (std::rename(from.c_str(), to.c_str()) != 0) {
            if (errno != EXDEV) throw OsError(errno, from);
            CopyFileKeeping(from, to, e.mode);
            const timespec times[2] = {{0, UTIME_OMIT}, {r.mtimeSec, r.mtimeNsec}};
            if (utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
              throw OsError(errno, to);
          }
          ++kept_;
          break;
        }
        case JournalEntry::Kind::New:
          r.kind = RestoreEntry::Kind::New;
          break;
        case JournalEntry::Kind::Folder:
          r.kind = RestoreEntry::Kind::Folder;
          break;
        case JournalEntry::Kind::Removed:
          continue;  // a run removes no folder
      }
      entries_.push_back(std::move(r));
    }
    SyncFolder(files);
  } catch (...) {
    failed_ = true;
  }
}

bool RestorePointWriter::Finish(const std::vector<std::string>& modules, RestorePoint& point) {
  if (failed_) {
    Discard();
    return false;
  }
  point = RestorePoint{};
  point.installation = systemFolder_;
  point.updater = updaterFolder_;
  point.created = std::time(nullptr);
  point.modules = modules;
  point.history = history_;
  const std::string files = folder_ + kRestoreFilesFolder + "/";
  for (RestoreEntry& e : entries_) {
    // The history values are put back by value: the INI's other lines are the
    // administrator's.
    if (e.path == systemIni_) {
      if (e.kind == RestoreEntry::Kind::Saved) unlink((files + e.file).c_str());
      continue;
    }
    if (e.kind == RestoreEntry::Kind::Folder) {
      point.entries.push_back(std::move(e));
      continue;
    }
    if (e.kind == RestoreEntry::Kind::Saved) {
      struct stat now, saved;
      const std::string savedPath = files + e.file;
      if (lstat(e.path.c_str(), &now) == 0 && lstat(savedPath.c_str(), &saved) == 0 &&
          now.st_dev == saved.st_dev && now.st_ino == saved.st_ino) {
        // The run left the file as it found it (a program file no script replaced).
        unlink(savedPath.c_str());
        continue;
      }
    }
    e.after = InstalledState(e.path);
    if (e.kind == RestoreEntry::Kind::New && e.after.empty()) continue;  // made and removed
    point.entries.push_back(std::move(e));
  }
  WriteFileAtomic(folder_ + kRestorePointFile, RestorePointText(point), 0600);
  SyncFolder(folder_);
  point.folder = folder_;
  point.id = folder_.substr(0, folder_.size() - 1);
  point.id = point.id.substr(point.id.rfind('/') + 1);
  point.bytes = FolderBytes(folder_);
  done_ = true;
  return true;
}

void RestorePointWriter::Discard() {
  RemoveTree(folder_);
  done_ = true;
}

}  // namespace plq
