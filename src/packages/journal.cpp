#include "packages/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "packages/file_ops.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/halt_point.h"

namespace plq {

namespace {

constexpr const char* kJournal = kJournalFolderName;
constexpr const char* kCommitted = kJournalCommittedName;
constexpr const char* kRecord = "record";
constexpr const char* kTempMark = ".plqtmp";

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

// Makes the folder's entries (a new, renamed or removed name) durable.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw OsError(errno, folder);
  int rc = fsync(fd);
  int code = errno;
  close(fd);
  if (rc != 0) throw OsError(code, folder);
}

// Everything the folder's file system still holds in memory goes to the disk.
void SyncFileSystem(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

// A record field: the path with its backslashes, tabs and line breaks escaped, so that one
// change is one line whatever a file's name holds.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// A journal read back from disk: its role, its partner folder and its whole lines (a line
// cut short by a crash was never followed by its change, and is left out).
struct RecordFile {
  bool primary = false;
  std::string partner;
  std::vector<std::vector<std::string>> entries;
};

std::optional<RecordFile> ReadRecord(const std::string& journalDir) {
  std::optional<std::string> bytes;
  try {
    bytes = ReadWholeFile(journalDir + "/" + kRecord);
  } catch (const OsError&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  RecordFile record;
  bool header = true;
  std::size_t start = 0;
  for (auto nl = bytes->find('\n'); nl != std::string::npos; nl = bytes->find('\n', start)) {
    auto fields = SplitTabs(bytes->substr(start, nl - start));
    start = nl + 1;
    if (header) {
      if (fields.size() != 3 || fields[0] != "plq-journal") return std::nullopt;
      record.primary = fields[1] == "primary";
      record.partner = Unescape(fields[2]);
      header = false;
      continue;
    }
    record.entries.push_back(std::move(fields));
  }
  if (header) return std::nullopt;
  return record;
}

// Undoes the entries of one journal, last change first. Each step can be repeated: an
// original already put back is no longer in the journal, a removed file is gone.
void Undo(const std::string& journalDir, const RecordFile& record, RollbackReport& report) {
  for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
    const auto& e = *it;
    if (e.size() == 4 && e[0] == "saved") {
      const std::string saved = journalDir + "/" + e[1];
      const std::string path = Unescape(e[3]);
      struct stat st;
      if (lstat(saved.c_str(), &st) != 0) continue;  // already back
      if (!S_ISLNK(st.st_mode))
        (void)chmod(saved.c_str(), static_cast<mode_t>(std::stoul(e[2], nullptr, 8)));
      if (std::rename(saved.c_str(), path.c_str()) == 0) {
        ++report.restored;
        continue;
      }
      try {
        if (errno != EXDEV) throw OsError(errno, path);
        CopyFileAtomic(saved, path);
        // The copy keeps the replacing file's bits; the original had its own.
        (void)chmod(path.c_str(), static_cast<mode_t>(std::stoul(e[2], nullptr, 8)));
        unlink(saved.c_str());
        ++report.restored;
      } catch (const Error&) {
        ++report.failed;
      }
    } else if (e.size() == 2 && e[0] == "new") {
      const std::string path = Unescape(e[1]);
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (unlink(path.c_str()) == 0)
        ++report.removed;
      else
        ++report.failed;
    } else if (e.size() == 2 && e[0] == "folder") {
      // A folder that holds something the run did not put there stays.
      (void)rmdir(Unescape(e[1]).c_str());
    }
  }
}

Journal* activeJournal = nullptr;

}  // namespace

// One journal folder: the installation's, or the updater folder's.
struct Journal::Side {
  std::string root;  // the folder it protects, with "/"
  std::string dir;   // root + ".plq-journal"
  int fd = -1;       // the record, opened for appending

  Side(std::string rootFolder, bool primary, const std::string& partner)
      : root(std::move(rootFolder)), dir(root + kJournal) {
    if (mkdir(dir.c_str(), 0700) != 0) {
      if (errno == EEXIST)
        throw Error(dir + ": the journal of an earlier run is still there; it could not be undone");
      throw OsError(errno, dir);
    }
    try {
      const std::string record = dir + "/" + kRecord;
      fd = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0) throw OsError(errno, record);
      Append(std::string("plq-journal\t") + (primary ? "primary" : "secondary") + "\t" +
             Escape(partner));
      SyncFolder(dir);
      SyncFolder(root);
    } catch (...) {
      Close();
      RemoveTree(dir);
      throw;
    }
  }
  ~Side() { Close(); }

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // One line, on the disk before this returns.
  void Append(const std::string& line) { Write(line + "\n"); }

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
};

Journal::Journal(std::string systemFolder, std::string updaterFolder,
                 std::vector<std::string> workFolders)
    : systemFolder_(WithSlash(std::move(systemFolder))),
      updaterFolder_(WithSlash(std::move(updaterFolder))),
      workFolders_(std::move(workFolders)) {
  for (auto& folder : workFolders_) folder = WithSlash(folder);
  primary_ = std::make_unique<Side>(systemFolder_, true, updaterFolder_);
  // The updater's folder names the installation from the start, so that a start of the
  // updater finds an interrupted run before it knows which installation to show.
  if (updaterFolder_ != systemFolder_)
    secondary_ = std::make_unique<Side>(updaterFolder_, false, systemFolder_);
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
  if (root == systemFolder_) return primary_.get();
  if (!secondary_) secondary_ = std::make_unique<Side>(updaterFolder_, false, systemFolder_);
  return secondary_.get();
}

void Journal::Protect(const std::string& path) {
  Protect(std::vector<std::string>{path});
}

void Journal::Protect(const std::vector<std::string>& paths) {
  if (!open_) return;
  // The record lines of each side, written and made durable together: one sync per batch,
  // not one per file.
  std::map<Side*, std::string> lines;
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
      lines[side] += "new\t" + Escape(path) + "\n";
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
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    lines[side] += "saved\t" + number + "\t" + mode + "\t" + Escape(path) + "\n";
  }
  // The saved originals are there before the lines that name them.
  for (Side* side : linked) SyncFolder(side->dir);
  for (auto& [side, text] : lines) side->Write(text);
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
    side->Append("folder\t" + Escape(*it));
    touched_.Insert(key);
  }
}

void Journal::Commit() {
  if (!open_) return;
  HaltPoint("commit");
  primary_->Close();
  if (secondary_) secondary_->Close();
  // The commit point: once the primary journal has its committed name, the run's changes
  // stand whatever happens next.
  const std::string done = systemFolder_ + kCommitted;
  RemoveTree(done);
  if (std::rename(primary_->dir.c_str(), done.c_str()) != 0) throw OsError(errno, done);
  SyncFolder(systemFolder_);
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
  for (const auto& marker : markers) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(marker, ec))
      if (entry.path().filename() != kRecord) std::filesystem::remove_all(entry.path(), ec);
  }
}

void Journal::Close() {
  if (!committed_) return;
  RemoveTree(updaterFolder_ + kCommitted);
  RemoveTree(systemFolder_ + kCommitted);
  committed_ = false;
}

RollbackReport Journal::Rollback() {
  RollbackReport report;
  if (!open_) return report;
  primary_->Close();
  if (secondary_) secondary_->Close();
  open_ = false;
  report.rolledBack = true;
  std::vector<Side*> sides;
  if (secondary_) sides.push_back(secondary_.get());
  sides.push_back(primary_.get());
  for (Side* side : sides)
    if (auto record = ReadRecord(side->dir)) Undo(side->dir, *record, report);
  for (Side* side : sides) SyncFileSystem(side->root);
  if (report.failed == 0)
    for (Side* side : sides) RemoveTree(side->dir);  // the primary last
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

RollbackReport RecoverFolder(const std::string& folderText,
                             const std::function<bool(const std::string&)>& lockPartner) {
  RollbackReport report;
  const std::string folder = WithSlash(folderText);
  if (folder.empty()) return report;
  if (Exists(folder + kCommitted)) {
    auto marker = ReadRecord(folder + kCommitted);
    if (marker) {
      report.committed = true;
      report.installation = marker->primary ? folder : WithSlash(marker->partner);
    }
    RemoveTree(folder + kCommitted);
  }
  const std::string dir = folder + kJournal;
  if (!Exists(dir)) return report;
  auto record = ReadRecord(dir);
  if (!record) {
    // Cut short while it was being made: no change was recorded, so none was made.
    RemoveTree(dir);
    return report;
  }
  const std::string partner = WithSlash(record->partner);
  const std::string partnerDir = partner + kJournal;
  std::optional<RecordFile> partnerRecord;
  if (!partner.empty() && partner != folder && Exists(partnerDir)) {
    partnerRecord = ReadRecord(partnerDir);
    // Only the partner's journal of the same run belongs to this one.
    if (partnerRecord &&
        (partnerRecord->primary == record->primary || WithSlash(partnerRecord->partner) != folder))
      partnerRecord.reset();
  }
  if (!record->primary && !partnerRecord) {
    // The installation's journal is gone: that run committed, and this one is left over.
    if (Exists(partner + kCommitted)) {
      report.committed = true;
      report.installation = partner;
    }
    RemoveTree(dir);
    return report;
  }
  if (partnerRecord && !lockPartner(partner)) return report;
  report.rolledBack = true;
  report.installation = record->primary ? folder : partner;
  // The updater folder's part first, the installation's (which decides) last.
  std::vector<std::pair<std::string, const RecordFile*>> sides;
  if (partnerRecord) sides.emplace_back(partnerDir, &*partnerRecord);
  sides.emplace_back(dir, &*record);
  if (!record->primary) std::swap(sides.front(), sides.back());
  for (const auto& [journalDir, r] : sides) Undo(journalDir, *r, report);
  SyncFileSystem(folder);
  if (partnerRecord) SyncFileSystem(partner);
  if (report.failed == 0)
    for (const auto& side : sides) RemoveTree(side.first);
  return report;
}

int RemoveTempFiles(const std::string& folder, bool recursive) {
  int removed = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return 0;
  const std::string base = WithSlash(folder);
  std::vector<std::string> below;
  while (dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = base + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) below.push_back(path);
    } else if (name.find(kTempMark) != std::string::npos && unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  for (const auto& sub : below) removed += RemoveTempFiles(sub, true);
  return removed;
}

}  // namespace plq
