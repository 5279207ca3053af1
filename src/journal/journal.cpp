#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "journal/parent_folders.h"
#include "journal/run_state.h"
#include "journal/texts.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/folder_root.h"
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
  // The folder it protects, opened once: every change below it goes through this.
  FolderRoot root;
  std::string dir;  // root + ".plq-journal"
  UniqueFd fd;      // the record, opened for appending
  UniqueFd saves;   // the journal folder (O_PATH): the originals are linked into it
  JournalRecord record;

  Side(const std::string& rootFolder, bool primary, const std::string& partner,
       const std::string& token)
      : root(rootFolder), dir(root.Path() + kJournal) {
    if (!root.MakeFolder(kJournal, 0700)) {
      if (errno == EEXIST) throw Error(journal_text::StillThere(dir));
      throw OsError(errno, dir);
    }
    try {
      // The process's umask may have taken bits the check at the next start expects.
      if (!root.ChangeMode(kJournal, 0700)) throw OsError(errno, dir);
      const std::string recordName = std::string(kJournal) + "/" + kRecord;
      fd = root.Open(recordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
      if (!fd) throw OsError(errno, dir + "/" + kRecord);
      saves = root.Open(kJournal, O_PATH | O_DIRECTORY);
      if (!saves) throw OsError(errno, dir);
      Write(RecordHeader(primary, partner, token));
      root.SyncFolder(kJournal);
      root.SyncFolder("");
    } catch (...) {
      Close();
      root.RemoveTree(kJournal);
      throw;
    }
    record.primary = primary;
    record.partner = partner;
    record.token = token;
    record.entries = JournalEntries(root.Path());
  }

  void Close() { fd.Reset(); }

  // The journal's own name of the saved original `number`.
  static std::string SavedName(const std::string& number) {
    return std::string(kJournal) + "/" + number;
  }

  // Whole lines, on the disk before this returns.
  void Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw OsError(errno, dir + "/" + kRecord);
      }
      done += static_cast<std::size_t>(n);
    }
    if (fdatasync(fd.Get()) != 0) throw OsError(errno, dir + "/" + kRecord);
  }

  // The entry, durable before this returns; remembered once it is.
  void Record(const JournalEntry& entry) {
    Write(RecordLine(entry));
    record.entries.Add(entry);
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
  // The run is in the updater folder's history before any half of its journal exists.
  updaterRoot_ = std::make_unique<FolderRoot>(updaterFolder_);
  runNumber_ = BeginRun(*updaterRoot_, token_, systemFolder_);
  try {
    if (updaterFolder_ != systemFolder_)
      secondary_ = std::make_unique<Side>(updaterFolder_, false, systemFolder_, token_);
    try {
      primary_ = std::make_unique<Side>(systemFolder_, true, updaterFolder_, token_);
    } catch (...) {
      if (secondary_) secondary_->root.RemoveTree(kJournal);
      throw;
    }
  } catch (...) {
    EndRun(*updaterRoot_, token_);
    throw;
  }
  open_ = true;
}

Journal::~Journal() = default;

std::string Journal::Key(const Side& side, const std::string& path) const {
  // Below its side's folder, marked with the side: the sides' folders may nest.
  return (&side == primary_.get() ? "p" : "s") + path.substr(side.root.Path().size());
}

Journal::Side* Journal::SideFor(const std::string& path) const {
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

const FolderRoot* Journal::RootFor(const std::string& path) const {
  const Side* side = open_ ? SideFor(path) : nullptr;
  return side ? &side->root : nullptr;
}

const FolderRoot& Journal::SystemRoot() const {
  return primary_->root;
}

void Journal::Protect(const std::string& path) {
  Protect(std::vector<std::string>{path});
}

void Journal::Protect(const std::vector<std::string>& paths) {
  if (!open_) return;
  // Paths of no side (the staging folder's) leave the record untouched: workers unpacking
  // there ask while the commands write the record on the run's own thread.
  if (std::none_of(paths.begin(), paths.end(), [this](const auto& p) { return SideFor(p); }))
    return;
  // Each side's record lines, written and made durable together: one sync per batch, not
  // one per file. Its entries are remembered as they are made, so that a path twice in the
  // batch is journaled once, and dropped again should the lines not become durable.
  struct Batch {
    Side* side;
    std::size_t kept;
    std::optional<ParentFolders> parents;
    std::string text;
    bool linked = false;
    bool written = false;
  };
  std::vector<Batch> batches;
  for (Side* side : {secondary_.get(), primary_.get()})
    if (side)
      batches.push_back({side, side->record.entries.size(), std::nullopt, "", false, false});
  // The folders among the paths: no entry names them, yet they count as taken over.
  std::vector<std::string> folders;
  try {
    for (const auto& path : paths) {
      Side* side = SideFor(path);
      if (!side) continue;
      Batch& batch = side == batches.front().side ? batches.front() : batches.back();
      JournalEntries& entries = side->record.entries;
      if (entries.Claims(path) || folders_.Contains(Key(*side, path))) continue;
      if (!batch.parents) batch.parents.emplace(side->root);
      int parent = -1;
      std::string leaf;
      struct stat st;
      if (!batch.parents->Find(path, parent, leaf) ||
          fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) throw OsError(errno, path);
        const JournalEntry entry{JournalEntry::Kind::New, "", 0, "", path};
        AppendRecordLine(batch.text, entry);
        entries.Add(entry);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {  // no file operation replaces a folder
        folders.push_back(Key(*side, path));
        continue;
      }
      const std::string number = std::to_string(++counter_);
      // A link costs no space. A file with names elsewhere is copied: a saved original has
      // no name but the journal's (and the original's own until the run changes it). So is
      // a file on another file system below the folder.
      const bool shared = S_ISREG(st.st_mode) && st.st_nlink > 1;
      if (shared || linkat(parent, leaf.c_str(), side->saves.Get(), number.c_str(), 0) != 0) {
        if (!shared && errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
          throw OsError(errno, path);
        side->root.Copy(path, Side::SavedName(number), st.st_mode & 07777, true);
      }
      batch.linked = true;
      // The file as the run leaves it until it changes it: undo leaves an unchanged one alone.
      const JournalEntry entry{JournalEntry::Kind::Saved, number, st.st_mode & 07777,
                               FileIdentity(st), path};
      AppendRecordLine(batch.text, entry);
      entries.Add(entry);
    }
    // The saved originals are there before the lines that name them.
    for (const Batch& batch : batches)
      if (batch.linked) batch.side->root.SyncFolder(kJournal);
    for (Batch& batch : batches) {
      if (!batch.text.empty()) batch.side->Write(batch.text);
      batch.written = true;
    }
  } catch (...) {
    for (const Batch& batch : batches)
      if (!batch.written) batch.side->record.entries.Truncate(batch.kept);
    throw;
  }
  for (const auto& key : folders) folders_.Insert(key);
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
    if (side->record.entries.Claims(*it) || folders_.Contains(Key(*side, *it))) continue;
    side->Record({JournalEntry::Kind::Folder, "", 0, "", *it});
  }
}

void Journal::ProtectFolderRemoval(const std::string& folder) {
  if (!open_) return;
  Side* side = SideFor(folder);
  if (!side) return;
  struct stat st;
  if (!side->root.Stat(folder, st) || !S_ISDIR(st.st_mode)) return;
  side->Record({JournalEntry::Kind::Removed, "", st.st_mode & 07777, "", folder});
}

void Journal::Commit(const KeepOriginals& keep) {
  if (!open_) return;
  HaltPoint("commit");
  primary_->Close();
  if (secondary_) secondary_->Close();
  // The commit point: once the primary journal has its committed name, durably, the run's
  // changes stand whatever happens next.
  const FolderRoot& system = primary_->root;
  const std::string done = systemFolder_ + kCommitted;
  system.RemoveTree(kCommitted);
  if (!system.Rename(kJournal, kCommitted)) throw OsError(errno, done);
  try {
    HaltPoint("commit-sync");
    system.SyncFolder("");
  } catch (...) {
    // Not durable, so not committed: the journal gets its name back and the run is rolled
    // back. Should even that fail, the marker stands and so does the run.
    if (system.Rename(kCommitted, kJournal)) throw;
  }
  open_ = false;
  committed_ = true;
  HaltPoint("committed");
  if (keep) {
    keep({system, kCommitted, primary_->record, true});
    if (secondary_) keep({secondary_->root, kJournal, secondary_->record, false});
  }
  // The markers (the records alone) stay until the backups are resolved, so that a start
  // after a stop here still finds the installation whose program files need their names.
  std::vector<const FolderRoot*> markers{&system};
  if (secondary_) {
    const FolderRoot& updater = secondary_->root;
    updater.RemoveTree(kCommitted);
    if (updater.Rename(kJournal, kCommitted))
      markers.push_back(&updater);
    else
      updater.RemoveTree(kJournal);
  }
  HaltPoint("markers");
  for (const FolderRoot* root : markers)
    for (const auto& name : root->Names(kCommitted))
      if (name != kRecord) root->RemoveTree(std::string(kCommitted) + "/" + name);
}

void Journal::Close() {
  if (!committed_) return;
  // The updater folder's marker first: the installation's alone still tells a start which
  // installation to finish.
  if (secondary_) {
    secondary_->root.RemoveTree(kCommitted);
    // A commit cut short by a failure after its commit point may not have renamed it.
    secondary_->root.RemoveTree(kJournal);
  }
  primary_->root.RemoveTree(kCommitted);
  // A marker that stays is finished at the next start, as long as its run is still open.
  if (!HoldsOwnJournal()) EndRun(*updaterRoot_, token_);
  committed_ = false;
}

bool Journal::HoldsOwnJournal() const {
  struct stat st;
  for (const Side* side : {primary_.get(), secondary_.get()})
    if (side)
      for (const char* name : {kJournal, kCommitted})
        if (side->root.Stat(name, st) || errno != ENOENT) return true;
  return false;
}

RollbackReport Journal::Rollback() {
  RollbackReport report;
  report.installation = systemFolder_;
  if (!open_) return report;
  primary_->Close();
  if (secondary_) secondary_->Close();
  open_ = false;
  // The updater folder's part first, the installation's (which decides) last; from what this
  // run wrote, not from what the disk holds now, and through the folders as the run opened
  // them, whatever their names lead to now.
  std::vector<Side*> sides;
  if (secondary_) sides.push_back(secondary_.get());
  sides.push_back(primary_.get());
  for (Side* side : sides) {
    UndoRecord(side->root, side->record, report);
    report.rolledBack = report.rolledBack || !side->record.entries.empty();
  }
  for (Side* side : sides) syncfs(side->root.Fd());
  // The installation's journal goes first: the updater folder's alone is known to be done.
  if (report.failed == 0) {
    for (auto it = sides.rbegin(); it != sides.rend(); ++it) (*it)->root.RemoveTree(kJournal);
    if (!HoldsOwnJournal()) EndRun(*updaterRoot_, token_);
  }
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

const FolderRoot* ProtectedRootFor(const std::string& path) {
  return activeJournal ? activeJournal->RootFor(path) : nullptr;
}

}  // namespace plq
