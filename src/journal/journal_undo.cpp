#include "journal/journal_undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error.h"
#include "platform/file_ops.h"

namespace plq {

namespace {

void Restore(const std::string& journalDir, const JournalEntry& e, RollbackReport& report) {
  const std::string saved = journalDir + "/" + e.number;
  struct stat st;
  if (lstat(saved.c_str(), &st) != 0) return;  // already back
  // A file the run never changed after saving it is left as it is: putting it back could
  // only fail (a read-only place) or touch nothing.
  if (!e.identity.empty() && FileIdentity(e.path) == e.identity) {
    unlink(saved.c_str());
    return;
  }
  struct stat now;
  if (lstat(e.path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    // The original is still in place; only its permission bits may have changed, and they
    // are put back unless the inode has names elsewhere.
    if ((now.st_mode & 07777) != e.mode && now.st_nlink == 2 && chmod(e.path.c_str(), e.mode) == 0)
      ++report.restored;
    unlink(saved.c_str());
    return;
  }
  // The original's permission bits, unless its inode has other names (outside, perhaps),
  // whose mode is theirs.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 07777) != e.mode)
    (void)chmod(saved.c_str(), e.mode);
  if (std::rename(saved.c_str(), e.path.c_str()) == 0) {
    ++report.restored;
    return;
  }
  try {
    if (errno != EXDEV) throw OsError(errno, e.path);
    // The copy gets the original's bits, not the replacing file's.
    CopyFileKeeping(saved, e.path, e.mode);
    unlink(saved.c_str());
    ++report.restored;
  } catch (const Error&) {
    ++report.failed;
  }
}

}  // namespace

void UndoRecord(const std::string& journalDir, const JournalRecord& record,
                RollbackReport& report) {
  for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
    const JournalEntry& e = *it;
    switch (e.kind) {
      case JournalEntry::Kind::Saved:
        Restore(journalDir, e, report);
        break;
      case JournalEntry::Kind::New: {
        struct stat st;
        if (lstat(e.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) break;
        if (unlink(e.path.c_str()) == 0)
          ++report.removed;
        else
          ++report.failed;
        break;
      }
      case JournalEntry::Kind::Folder:
        // A folder that holds something the run did not put there stays.
        (void)rmdir(e.path.c_str());
        break;
    }
  }
}

}  // namespace plq
