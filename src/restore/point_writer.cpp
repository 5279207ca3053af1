#include "restore/point_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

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

// The entries of a manifest whose state after the run is read on the usable cores while the
// manifest is still being read: a window of it, filled in the manifest's order by the reader,
// taken by the workers as they come free, and given back in order as each one's state is
// known. It holds at most kStateWindow entries, whatever the point's size.
class StateWindow {
 public:
  struct Slot {
    RestoreEntry entry;
    bool asFound = false;  // the saved original lies at the entry's path now
    std::exception_ptr error;
  };

  StateWindow(unsigned workers, std::function<void(Slot&)> state)
      : slots_(kStateWindow),
        done_(kStateWindow),
        state_(std::move(state)),
        share_(std::max(1u, workers)) {
    try {
      for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      // Fewer threads than asked for: the ones there are do the work.
      if (workers_.empty()) throw;
    }
  }
  ~StateWindow() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    more_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  StateWindow(const StateWindow&) = delete;
  StateWindow& operator=(const StateWindow&) = delete;

  // Adds the manifest's next entry; while the window is full, the oldest ones are given to
  // `out` (in order, each once its state is known) to make room.
  template <class Out>
  void Add(RestoreEntry& entry, Out& out) {
    if (added_ - given_ == kStateWindow) Give(out, true);
    Slot& slot = slots_[added_ % kStateWindow];
    slot.entry = std::move(entry);
    slot.asFound = false;
    slot.error = nullptr;
    done_[added_ % kStateWindow].store(false, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      ++added_;
    }
    more_.notify_one();
    Give(out, false);
  }

  // Gives the entries whose state is known, in order; with `wait`, at least the oldest one.
  // The first failed state's error comes out here, in the manifest's order.
  template <class Out>
  void Give(Out& out, bool wait) {
    while (given_ < added_) {
      std::atomic<bool>& done = done_[given_ % kStateWindow];
      if (!done.load(std::memory_order_acquire)) {
        if (!wait) return;
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done.load(std::memory_order_acquire); });
      }
      Slot& slot = slots_[given_ % kStateWindow];
      if (slot.error) std::rethrow_exception(slot.error);
      out(slot);
      ++given_;
      wait = false;
    }
  }

  // Every entry added, given in order.
  template <class Out>
  void GiveAll(Out& out) {
    while (given_ < added_) Give(out, true);
  }

 private:
  static constexpr std::size_t kStateWindow = 8192;
  static constexpr std::size_t kTakeMost = 32;

  void Work() {
    for (;;) {
      std::size_t from, to;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return stop_ || taken_ < added_; });
        if (stop_) return;
        // A few entries at a time: one lock and one wake for several files, while the other
        // workers still find work.
        from = taken_;
        to = std::min(added_,
                      from + std::max<std::size_t>(
                                 1, std::min<std::size_t>(kTakeMost, (added_ - from) / share_)));
        taken_ = to;
      }
      for (std::size_t i = from; i < to; ++i) {
        Slot& slot = slots_[i % kStateWindow];
        try {
          state_(slot);
        } catch (...) {
          slot.error = std::current_exception();
        }
        done_[i % kStateWindow].store(true, std::memory_order_release);
      }
      {
        // Under the lock, so that the reader cannot miss the wake between its look and its wait.
        std::lock_guard lock(mutex_);
      }
      ready_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::atomic<bool>> done_;
  std::function<void(Slot&)> state_;
  const unsigned share_;  // the workers asked for: each takes its share of what waits
  std::mutex mutex_;
  std::condition_variable more_, ready_;
  std::size_t added_ = 0, taken_ = 0;  // under mutex_ (added_ written by the reader only)
  std::size_t given_ = 0;              // the reader's own
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Writes the point's final manifest from its pending one: every entry with the state its
// path has now. A file the run left as it found it (a program file no script replaced), and
// a file it made and removed, are left out; the states are read on the usable cores while the
// manifest is read (StateWindow) and written in the entries' order. Returns the head with the
// kept entries counted. Throws as a serial reading would: the error of the first entry that
// fails, or of the first line that cannot be read.
RestorePoint WriteAfterTheRun(const FolderRoot& pointRoot, const std::string& folder,
                              const std::string& installation, const std::string& updater) {
  RestoreManifestFile out(pointRoot, kRestorePointFile);
  // The originals the run left in place ("\n" after each name): they go once the manifest
  // that leaves them out stands, so that a stop before leaves the pending one whole.
  std::string leftInPlace;
  std::size_t files = 0, folders = 0;
  bool head = false;
  const auto writeHead = [&](const RestorePoint& p) {
    if (!head) AppendManifestHead(out.Text(), p);
    head = true;
  };
  const auto state = [&folder](StateWindow::Slot& slot) {
    RestoreEntry& e = slot.entry;
    if (e.kind == RestoreEntry::Kind::Folder) return;
    if (e.kind == RestoreEntry::Kind::Saved) {
      struct stat now, saved;
      const std::string savedPath = folder + kRestoreFilesFolder + "/" + e.file;
      if (lstat(e.path.c_str(), &now) == 0 && lstat(savedPath.c_str(), &saved) == 0 &&
          now.st_dev == saved.st_dev && now.st_ino == saved.st_ino) {
        slot.asFound = true;
        return;
      }
    }
    e.after = InstalledState(e.path);
  };
  const auto write = [&](StateWindow::Slot& slot) {
    const RestoreEntry& e = slot.entry;
    if (slot.asFound) {
      leftInPlace += e.file + "\n";
      return;
    }
    if (e.kind == RestoreEntry::Kind::New && e.after.empty()) return;
    ++(e.kind == RestoreEntry::Kind::Folder ? folders : files);
    AppendManifestEntry(out.Text(), e);
    out.Wrote();
  };
  RestorePoint point;
  {
    StateWindow window(UsableCores(), state);
    try {
      point = ScanRestorePoint(folder, installation, updater, kPendingPointFile,
                               [&](const RestorePoint& p, RestoreEntry& e) {
                                 writeHead(p);
                                 window.Add(e, write);
                               });
    } catch (...) {
      // The entries read before the line that failed come first: their error wins.
      auto drop = [](StateWindow::Slot&) {};
      window.GiveAll(drop);
      throw;
    }
    writeHead(point);
    window.GiveAll(write);
  }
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
