#include "restore/point_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <future>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/halt_point.h"
#include "platform/ini_file.h"
#include "platform/parallel_for.h"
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

// Entries whose state after the run is read together, on all the cores: enough that a few
// large files do not leave the others idle long, few enough to hold.
constexpr std::size_t kStateBatch = 4096;

}  // namespace

// A manifest, whole or not at all: written line by line beside its name (buffered), then made
// durable and renamed into place. One never put in place goes with the object; one cut short
// by a stop ("<name>.part") goes with its folder, or is written anew when the point is
// finished at the next start.
class RestoreManifestFile {
 public:
  RestoreManifestFile(const FolderRoot& point, std::string name)
      : point_(point), name_(std::move(name)), temp_(name_ + ".part") {
    point_.Unlink(temp_);
    fd_ = point_.Open(temp_, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd_) throw OsError(errno, point_.Path() + temp_);
    buffer_.reserve(kBuffer);
  }
  ~RestoreManifestFile() {
    if (fd_) point_.Unlink(temp_);
  }
  RestoreManifestFile(const RestoreManifestFile&) = delete;
  RestoreManifestFile& operator=(const RestoreManifestFile&) = delete;

  // The text to append lines to; written out as it fills.
  std::string& Text() { return buffer_; }
  void Wrote() {
    if (buffer_.size() >= kBuffer) Flush();
  }
  // Ends the manifest and puts it in place.
  void Close() {
    buffer_ += kManifestEnd;
    Flush();
    if (fsync(fd_.Get()) != 0) throw OsError(errno, point_.Path() + temp_);
    fd_.Reset();
    if (!point_.Rename(temp_, name_)) {
      const int error = errno;
      point_.Unlink(temp_);
      throw OsError(error, point_.Path() + temp_);
    }
    point_.SyncFolder("");
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  void Flush() {
    WriteAll(fd_.Get(), buffer_.data(), buffer_.size(), point_.Path() + temp_);
    buffer_.clear();
  }

  const FolderRoot& point_;
  std::string name_, temp_, buffer_;
  UniqueFd fd_;
};

namespace {

// Writes the point's final manifest from its pending one: every entry with the state its
// path has now. A file the run left as it found it (a program file no script replaced), and
// a file it made and removed, are left out; the states are read on the usable cores, a batch
// at a time (while the next batch is read), and written in the entries' order. Returns the head
// with the kept entries counted. Throws as a serial reading would: the error of the first entry
// that fails.
RestorePoint WriteAfterTheRun(const FolderRoot& pointRoot, const std::string& folder,
                              const std::string& installation, const std::string& updater) {
  RestoreManifestFile out(pointRoot, kRestorePointFile);
  const unsigned workers = UsableCores();
  // While the cores read the states of one batch, the next one is read from the manifest.
  std::vector<RestoreEntry> reading, hashing;
  std::vector<char> asFound;  // per entry of `hashing`: the saved original lies there now
  std::future<void> states;   // the states of `hashing`, being read
  // The originals the run left in place ("\n" after each name): they go once the manifest
  // that leaves them out stands, so that a stop before leaves the pending one whole.
  std::string leftInPlace;
  std::size_t files = 0, folders = 0;
  bool head = false;
  const auto writeHead = [&](const RestorePoint& p) {
    if (!head) AppendManifestHead(out.Text(), p);
    head = true;
  };
  const auto state = [&](std::size_t i) {
    RestoreEntry& e = hashing[i];
    if (e.kind == RestoreEntry::Kind::Folder) return;
    if (e.kind == RestoreEntry::Kind::Saved) {
      struct stat now, saved;
      const std::string savedPath = folder + kRestoreFilesFolder + "/" + e.file;
      if (lstat(e.path.c_str(), &now) == 0 && lstat(savedPath.c_str(), &saved) == 0 &&
          now.st_dev == saved.st_dev && now.st_ino == saved.st_ino) {
        asFound[i] = 1;
        return;
      }
    }
    e.after = InstalledState(e.path);
  };
  // Waits for the batch being hashed (its error, the first of its entries, comes out here)
  // and writes it.
  const auto writeHashed = [&] {
    if (!states.valid()) return;
    states.get();
    for (std::size_t i = 0; i < hashing.size(); ++i) {
      const RestoreEntry& e = hashing[i];
      if (asFound[i]) {
        leftInPlace += e.file + "\n";
        continue;
      }
      if (e.kind == RestoreEntry::Kind::New && e.after.empty()) continue;
      ++(e.kind == RestoreEntry::Kind::Folder ? folders : files);
      AppendManifestEntry(out.Text(), e);
      out.Wrote();
    }
    hashing.clear();
  };
  const auto hashRead = [&] {
    writeHashed();
    hashing.swap(reading);
    asFound.assign(hashing.size(), 0);
    states = std::async(std::launch::async, [&] { ParallelFor(hashing.size(), workers, state); });
  };
  RestorePoint point;
  try {
    point = ScanRestorePoint(folder, installation, updater, kPendingPointFile,
                             [&](const RestorePoint& p, RestoreEntry& e) {
                               writeHead(p);
                               reading.push_back(std::move(e));
                               if (reading.size() == kStateBatch) hashRead();
                             });
  } catch (...) {
    // The batch being hashed lies before what failed to be read: its error comes first.
    if (states.valid()) states.get();
    throw;
  }
  writeHead(point);
  hashRead();
  writeHashed();
  HaltPoint("point-states");
  out.Close();
  HaltPoint("point-written");
  for (std::size_t at = 0, nl; (nl = leftInPlace.find('\n', at)) != std::string::npos; at = nl + 1)
    pointRoot.Unlink(std::string(kRestoreFilesFolder) + "/" + leftInPlace.substr(at, nl - at));
  pointRoot.Unlink(kPendingPointFile);
  point.files = files;
  point.folders = folders;
  return point;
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
    RestoreManifestFile& pending = PendingFile();
    RestoreEntry r;
    for (const JournalEntry& e : half.record.entries) {
      // The history values are put back by value: the INI's other lines are the
      // administrator's. Its saved original goes with the journal.
      if (e.path == systemIni_) continue;
      r.path = e.path;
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
      AppendManifestEntry(pending.Text(), r);
      pending.Wrote();
    }
    pointRoot_->SyncFolder(kRestoreFilesFolder);
  } catch (...) {
    failed_ = true;
  }
}

RestoreManifestFile& RestorePointWriter::PendingFile() {
  if (!pending_) {
    pending_ = std::make_unique<RestoreManifestFile>(*pointRoot_, kPendingPointFile);
    RestorePoint head;
    head.installation = systemFolder_;
    head.updater = updaterFolder_;
    head.created = std::time(nullptr);
    head.modules = modules_;
    head.history = history_;
    AppendManifestHead(pending_->Text(), head);
  }
  return *pending_;
}

void RestorePointWriter::WritePending() noexcept {
  if (failed_) return;
  try {
    PendingFile().Close();
  } catch (...) {
    failed_ = true;
  }
  pending_.reset();
}

bool RestorePointWriter::Finish(RestorePoint& point) {
  if (failed_) {
    Discard();
    return false;
  }
  point = WriteAfterTheRun(*pointRoot_, folder_, systemFolder_, updaterFolder_);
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
  const FolderRoot pointRoot(folder);
  WriteAfterTheRun(pointRoot, folder, installation, updater);
}

}  // namespace plq
