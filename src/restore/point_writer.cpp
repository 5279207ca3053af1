#include "restore/point_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/reserved_names.h"
#include "platform/unique_fd.h"
#include "restore/folder_copy.h"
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

// A manifest, whole or not at all: written beside its name, made durable, renamed.
void WriteManifest(const FolderRoot& point, const std::string& name, const std::string& text) {
  const std::string temp = name + kTempFileMark;
  point.Unlink(temp);
  {
    const UniqueFd fd = point.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd) throw OsError(errno, point.Path() + temp);
    WriteAll(fd.Get(), text.data(), text.size(), point.Path() + temp);
    if (fsync(fd.Get()) != 0) throw OsError(errno, point.Path() + temp);
  }
  if (!point.Rename(temp, name)) throw OsError(errno, point.Path() + temp);
  point.SyncFolder("");
}

// The entries as the run left their paths: each with the state there now; a file the run
// left as it found it (a program file no script replaced), and a file it made and removed,
// are left out.
std::vector<RestoreEntry> AfterTheRun(const FolderRoot& pointRoot, const std::string& folder,
                                      std::vector<RestoreEntry> entries) {
  std::vector<RestoreEntry> kept;
  for (RestoreEntry& e : entries) {
    if (e.kind == RestoreEntry::Kind::Folder) {
      kept.push_back(std::move(e));
      continue;
    }
    if (e.kind == RestoreEntry::Kind::Saved) {
      struct stat now, saved;
      const std::string savedName = std::string(kRestoreFilesFolder) + "/" + e.file;
      if (lstat(e.path.c_str(), &now) == 0 && lstat((folder + savedName).c_str(), &saved) == 0 &&
          now.st_dev == saved.st_dev && now.st_ino == saved.st_ino) {
        pointRoot.Unlink(savedName);
        continue;
      }
    }
    e.after = InstalledState(e.path);
    if (e.kind == RestoreEntry::Kind::New && e.after.empty()) continue;
    kept.push_back(std::move(e));
  }
  return kept;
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
  updaterRoot_ = std::make_unique<FolderRoot>(updaterFolder_);
  folder_ = MakeRestorePointFolder(updaterFolder_, systemFolder_);
  try {
    pointRoot_ = std::make_unique<FolderRoot>(folder_);
  } catch (...) {
    updaterRoot_->RemoveTree(folder_);
    throw;
  }
}

RestorePointWriter::~RestorePointWriter() {
  if (!done_) Discard();
}

void RestorePointWriter::KeepOriginals(const Journal::Half& half) noexcept {
  try {
    if (!pointRoot_->MakeFolder(kRestoreFilesFolder, 0700) && errno != EEXIST)
      throw OsError(errno, folder_ + kRestoreFilesFolder);
    for (const JournalEntry& e : half.record.entries) {
      RestoreEntry r;
      r.path = e.path;
      // The history values are put back by value: the INI's other lines are the
      // administrator's. Its saved original goes with the journal.
      if (e.path == systemIni_) continue;
      switch (e.kind) {
        case JournalEntry::Kind::Saved: {
          r.kind = RestoreEntry::Kind::Saved;
          r.file = (half.primary ? "p" : "s") + e.number;
          r.mode = e.mode;
          if (!MtimeOf(e.identity, r.mtimeSec, r.mtimeNsec)) throw Error("identity");
          // The journal's link becomes the point's: the original costs no second copy.
          PlaceFile(half.root, half.folder + "/" + e.number, *pointRoot_,
                    std::string(kRestoreFilesFolder) + "/" + r.file, e.mode,
                    {r.mtimeSec, r.mtimeNsec}, true);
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
    pointRoot_->SyncFolder(kRestoreFilesFolder);
  } catch (...) {
    failed_ = true;
  }
}

void RestorePointWriter::WritePending() noexcept {
  if (failed_) return;
  try {
    WriteManifest(*pointRoot_, kPendingPointFile, RestorePointText(Pending()));
  } catch (...) {
    failed_ = true;
  }
}

RestorePoint RestorePointWriter::Pending() const {
  RestorePoint point;
  point.installation = systemFolder_;
  point.updater = updaterFolder_;
  point.created = std::time(nullptr);
  point.modules = modules_;
  point.history = history_;
  point.entries = entries_;
  return point;
}

bool RestorePointWriter::Finish(RestorePoint& point) {
  if (failed_) {
    Discard();
    return false;
  }
  point = Pending();
  point.entries = AfterTheRun(*pointRoot_, folder_, std::move(entries_));
  WriteManifest(*pointRoot_, kRestorePointFile, RestorePointText(point));
  pointRoot_->Unlink(kPendingPointFile);
  point.folder = folder_;
  point.id = folder_.substr(0, folder_.size() - 1);
  point.id = point.id.substr(point.id.rfind('/') + 1);
  point.bytes = FolderBytes(folder_);
  done_ = true;
  return true;
}

void RestorePointWriter::Discard() {
  updaterRoot_->RemoveTree(folder_);
  done_ = true;
}

void FinishPendingPoint(const std::string& folder, const std::string& installation,
                        const std::string& updater) {
  RestorePoint point = ReadRestorePoint(folder, installation, updater, kPendingPointFile);
  const FolderRoot pointRoot(folder);
  point.entries = AfterTheRun(pointRoot, folder, std::move(point.entries));
  WriteManifest(pointRoot, kRestorePointFile, RestorePointText(point));
  pointRoot.Unlink(kPendingPointFile);
}

}  // namespace plq
