#include "journal/journal_undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "journal/parent_folders.h"
#include "platform/error.h"
#include "platform/folder_root.h"
#include "platform/reserved_names.h"

namespace plq {

namespace {

void Restore(const FolderRoot& root, const JournalEntry& e, RollbackReport& report) {
  const std::string saved = std::string(kJournalFolderName) + "/" + e.number;
  struct stat st;
  if (!root.Stat(saved, st)) return;  // already back
  struct stat now;
  const bool there = root.Stat(e.path, now);
  // A file the run never changed after saving it is left as it is: putting it back could
  // only fail (a read-only place) or touch nothing.
  if (!e.identity.empty() && there && FileIdentity(now) == e.identity) {
    root.Unlink(saved);
    return;
  }
  if (there && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    // The original is still in place; only its permission bits may have changed, and they
    // are put back unless the inode has names elsewhere.
    if ((now.st_mode & 07777) != e.mode && now.st_nlink == 2 && root.ChangeMode(e.path, e.mode))
      ++report.restored;
    root.Unlink(saved);
    return;
  }
  // The original's permission bits, unless its inode has other names (outside, perhaps),
  // whose mode is theirs.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 07777) != e.mode)
    (void)root.ChangeMode(saved, e.mode);
  if (root.Rename(saved, e.path)) {
    ++report.restored;
    return;
  }
  if (errno != EXDEV) {
    ++report.failed;
    return;
  }
  try {
    // Another file system below the folder: the copy gets the original's bits, not the
    // replacing file's.
    root.Copy(saved, e.path, e.mode, false);
    root.Unlink(saved);
    ++report.restored;
  } catch (const Error&) {
    ++report.failed;
  }
}

}  // namespace

void UndoRecord(const FolderRoot& root, const JournalRecord& record, RollbackReport& report) {
  // The files the run added, the most of a big run, are removed through their folders opened
  // once for each run of them; any other change may make or remove a folder.
  ParentFolders parents(root);
  for (std::size_t i = record.entries.size(); i-- > 0;) {
    const JournalEntry e = record.entries[i];
    if (e.kind != JournalEntry::Kind::New) parents.Forget();
    switch (e.kind) {
      case JournalEntry::Kind::Saved:
        Restore(root, e, report);
        break;
      case JournalEntry::Kind::New: {
        int folder = -1;
        std::string leaf;
        struct stat st;
        if (!parents.Find(e.path, folder, leaf) ||
            fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          // Gone already, or below a folder that a link took the place of: nothing of the
          // run's is reachable there, and nothing outside is touched.
          if (errno != ENOENT && errno != ENOTDIR) ++report.failed;
          break;
        }
        if (S_ISDIR(st.st_mode)) break;
        if (unlinkat(folder, leaf.c_str(), 0) == 0)
          ++report.removed;
        else
          ++report.failed;
        break;
      }
      case JournalEntry::Kind::Folder:
        // A folder that holds something the run did not put there stays.
        (void)root.RemoveFolder(e.path);
        break;
      case JournalEntry::Kind::Removed:
        // Made again before the files that were in it come back.
        if (root.MakeFolder(e.path, e.mode)) (void)root.ChangeMode(e.path, e.mode);
        break;
    }
  }
}

}  // namespace plq
