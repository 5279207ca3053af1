#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "journal/journal_fs.h"
#include "journal/texts.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/halt_point.h"

namespace plq {

namespace {

constexpr const char* kJournal = kJournalFolderName;
constexpr const char* kCommitted = kJournalCommittedName;
constexpr const char* kRecord = "record";

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ParentFolder(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Below(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() &&
         path.compare(0, folder.size(), folder) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Journal* activeJournal = nullptr;

}  // namespace

// One journal folder: the installation's, or the updater folder's. What it wrote is kept
// in memory as well: the run's own rollback acts on that, never on what the disk holds now.
struct Journal::Side {
  std::string root;  // the folder it protects, with "/"
  std::string dir;   // root + ".plq-journal"
  int fd = -1;       // the record, opened for appending
  JournalRecord record;

  Side(std::string rootFolder, bool primary, const std::string& partner, const std::string& token)
      : root(std::move(rootFolder)), dir(root + kJournal) {
    try {
      MakeJournalFolder(dir);
    } catch (const OsError& e) {
      if (e.code() == EEXIST) throw Error(journal_text::StillThere(dir));
      throw;
    }
    try {
      const std::string recordPath = dir + "/" + kRecord;
      fd = open(recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0) throw OsError(errno, recordPath);
      Write(RecordHeader(primary, partner, token));
      SyncFolder(dir);
      SyncFolder(root);
    } catch (...) {
      Close();
      RemoveTree(dir);
      throw;
    }
    record.primary = primary;
    record.partner = partner;
    record.token = token;
  }
  ~Side() { Close(); }

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // Whole lines, on the disk before this returns.
  void Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw OsError(errno, dir + "/" + kRecord);
      }
      done += static_cast<std::size_t>(n);
    }
    if (fdatasync(fd) != 0) throw OsError(errno, dir + "/" + kRecord);
  }

  // The entries, durable before this returns; remembered once they are.
  void Add(const std::vector<JournalEntry>& entries) {
    std::string text;
    for (const auto& e : entries) text += RecordLine(e);
    Write(text);
    record.entries.insert(record.entries.end(), entries.begin(), entries.end());
  }
};

Journal::Journal(std::string systemFolder, std::string updaterFolder,
                 std::vector<std::string> workFolders)
    : systemFolder_(WithSlash(std::move(systemFolder))),
      updaterFolder_(WithSlash(std::move(updaterFolder))),
      workFolders_(std::move(workFolders)) {
  for (auto& folder : workFolders_) folder = WithSlash(folder);
  // The updater's folder names the installation from the start, so that a start of the
  // updater finds an interrupted run before it knows which installation to show. It is
  // made first: an installation's journal never stands without its partner.
  if (updaterFolder_ != systemFolder_)
    secondary_ = std::make_unique<Side>(updaterFolder_, false, systemFolder_, token_);
  try {
    primary_ = std::make_unique<Side>(systemFolder_, true, updaterFolder_, token_);
  } catch (...) {
    if (secondary_) RemoveTree(secondary_->dir);
    throw;
  }
  open_ = true;
}

Journal::~Journal() = default;

std::string Journal::Key(const Side& side, const std::string& path) const {
  // Below its side's folder, marked with the side: the sides' folders may nest.
  return (&side == primary_.get() ? "p" : "s") + path.substr(side.root.size());
}

Journal::Side* Journal::SideFor(const std::string& path) {
  for (const auto& work : workFolders_)
    if (Below(path, work) || path + "/" == work) return nullptr;
  const bool inSystem = Below(path, systemFolder_);
  const bool inUpdater = Below(path, updaterFolder_);
  if (!inSystem && !inUpdater) return nullptr;
  // The journals and the lock files are plq's own.
  const std::string& root = inUpdater && (!inSystem || updaterFolder_.size() > systemFolder_.size())
                                ? updaterFolder_
                                : systemFolder_;
  if (HasReservedPart(path.substr(root.size()))) return nullptr;
  return root == systemFolder_ ? primary_.get() : secondary_.get();
}

void Journal::Protect(const std::string& path) {
  Protect(std::vector<std::string>{path});
}

void Journal::Protect(const std::vector<std::string>& paths) {
  if (!open_) return;
  // The record lines of each side, written and made durable together: one sync per batch,
  // not one per file.
  std::map<Side*, std::vector<JournalEntry>> lines;
  std::set<Side*> linked;
  // The paths new to the run count as touched once their records are durable.
  PathSet added;
  std::vector<std::string> keys;
  for (const auto& path : paths) {
    Side* side = SideFor(path);
    if (!side) continue;
    std::string key = Key(*side, path);
    if (touched_.Contains(key) || !added.Insert(key)) continue;
    keys.push_back(std::move(key));
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) throw OsError(errno, path);
      lines[side].push_back({JournalEntry::Kind::New, "", 0, "", path});
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;  // no file operation replaces a folder
    const std::string number = std::to_string(++counter_);
    const std::string saved = side->dir + "/" + number;
    // A link costs no space; only a file on another file system below the folder is copied.
    if (link(path.c_str(), saved.c_str()) != 0) {
      if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
        throw OsError(errno, path);
      CopyFileAtomic(path, saved);
      int fd = open(saved.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fsync(fd) != 0) {
        int code = errno;
        if (fd >= 0) close(fd);
        throw OsError(code, saved);
      }
      close(fd);
    }
    linked.insert(side);
    // The file as the run leaves it until it changes it: undo leaves an unchanged one alone.
    lines[side].push_back(
        {JournalEntry::Kind::Saved, number, st.st_mode & 07777, FileIdentity(path), path});
  }
  // The saved originals are there before the lines that name them.
  for (Side* side : linked) SyncFolder(side->dir);
  for (auto& [side, entries] : lines) side->Add(entries);
  for (const auto& key : keys) touched_.Insert(key);
}

void Journal::ProtectFolders(const std::string& folder) {
  if (!open_) return;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  for (std::string p = path; !Exists(p) && p != ParentFolder(p); p = ParentFolder(p))
    missing.push_back(p);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Side* side = SideFor(*it);
    if (!side) continue;
    const std::string key = Key(*side, *it);
    if (touched_.Contains(key)) continue;
    side->Add({{JournalEntry::Kind::Folder, "", 0, "", *it}});
    touched_.Insert(key);
  }
}

void Journal::Commit() {
  if (!open_) return;
  HaltPoint("commit");
  primary_->Close();
  if (secondary_) secondary_->Close();
  // The commit point: once the primary journal has its committed name, durably, the run's
  // changes stand whatever happens next.
  const std::string done = systemFolder_ + kCommitted;
  RemoveTree(done);
  if (std::rename(primary_->dir.c_str(), done.c_str()) != 0) throw OsError(errno, done);
  try {
    HaltPoint("commit-sync");
    SyncFolder(systemFolder_);
  } catch (...) {
    // Not durable, so not committed: the journal gets its name back and the run is rolled
    // back. Should even that fail, the marker stands and so does the run.
    if (std::rename(done.c_str(), primary_->dir.c_str()) == 0) throw;
  }
  open_ = false;
  committed_ = true;
  HaltPoint("committed");
  // The markers (the records alone) stay until the backups are resolved, so that a start
  // after a stop here still finds the installation whose program files need their names.
  std::vector<std::string> markers{done};
  if (secondary_) {
    const std::string updaterDone = updaterFolder_ + kCommitted;
    RemoveTree(updaterDone);
    if (std::rename(secondary_->dir.c_str(), updaterDone.c_str()) == 0)
      markers.push_back(updaterDone);
    else
      RemoveTree(secondary_->dir);
  }
  HaltPoint("markers");
  for (const auto& marker : markers) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(marker, ec))
      if (entry.path().filename() != kRecord) std::filesystem::remove_all(entry.path(), ec);
  }
}

void Journal::Close() {
  if (!committed_) return;
  // The updater folder's marker first: the installation's alone still tells a start which
  // installation to finish.
  RemoveTree(updaterFolder_ + kCommitted);
  // A commit cut short by a failure after its commit point may not have renamed it.
  if (secondary_) RemoveTree(secondary_->dir);
  RemoveTree(systemFolder_ + kCommitted);
  committed_ = false;
}

RollbackReport Journal::Rollback() {
  RollbackReport report;
  report.installation = systemFolder_;
  if (!open_) return report;
  primary_->Close();
  if (secondary_) secondary_->Close();
  open_ = false;
  // The updater folder's part first, the installation's (which decides) last; from what this
  // run wrote, not from what the disk holds now.
  std::vector<Side*> sides;
  if (secondary_) sides.push_back(secondary_.get());
  sides.push_back(primary_.get());
  for (Side* side : sides) {
    UndoRecord(side->dir, side->record, report);
    report.rolledBack = report.rolledBack || !side->record.entries.empty();
  }
  for (Side* side : sides) SyncFileSystem(side->root);
  // The installation's journal goes first: the updater folder's alone is known to be done.
  if (report.failed == 0)
    for (auto it = sides.rbegin(); it != sides.rend(); ++it) RemoveTree((*it)->dir);
  return report;
}

ActiveJournal::ActiveJournal(Journal& journal) {
  activeJournal = &journal;
}

ActiveJournal::~ActiveJournal() {
  activeJournal = nullptr;
}

void ProtectPath(const std::string& path) {
  if (activeJournal) activeJournal->Protect(path);
}

void ProtectPaths(const std::vector<std::string>& paths) {
  if (activeJournal) activeJournal->Protect(paths);
}

void ProtectFolders(const std::string& folder) {
  if (activeJournal) activeJournal->ProtectFolders(folder);
}

}  // namespace plq
