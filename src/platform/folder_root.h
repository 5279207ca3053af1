#pragma once
// A folder that the run protects (the installation, the updater's folder), opened once, and
// the file operations on names beneath it. Each name is resolved from the folder's
// descriptor without following any symbolic link and without leaving the folder (openat2
// with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), and the operation then acts on the entry
// through its folder's descriptor (renameat, unlinkat, ...). However the folders below are
// swapped for links meanwhile, nothing outside the folder is written, renamed or removed:
// a link on the way makes the operation fail (ELOOP) instead.
//
// Names are relative to the folder ("bin/a.exe"), or whole paths that begin with the
// folder's path (its one whole form, as RealFolder gives it). Any other name fails with
// EXDEV. The operations return false and leave errno set, as the system calls do.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace plq {

class FolderRoot {
 public:
  // Opens `folder` (a whole path; no link on the way is followed); throws OsError.
  explicit FolderRoot(std::string folder);

  // The folder's path, with "/".
  const std::string& Path() const { return path_; }
  // The folder's own descriptor (a real folder, opened for reading).
  int Fd() const { return fd_.Get(); }
  // `name` relative to the folder; nullopt for a whole path that does not lie below it.
  std::optional<std::string> Relative(const std::string& name) const;

  // Opens the entry (openat2 flags; `mode` for O_CREAT). An empty handle with errno set.
  UniqueFd Open(const std::string& name, int flags, mode_t mode = 0) const;
  // The status of the entry itself (a link's own).
  bool Stat(const std::string& name, struct stat& status) const;
  bool Rename(const std::string& from, const std::string& to) const;
  // Renames `from` of this folder to `to` of `target` (another protected folder).
  bool RenameInto(const std::string& from, const FolderRoot& target, const std::string& to) const;
  // A second name `to` for the entry `from` (a link's own inode, never its target's).
  bool Link(const std::string& from, const std::string& to) const;
  // A second name `to` in `target` (another protected folder) for the entry `from`.
  bool LinkInto(const std::string& from, const FolderRoot& target, const std::string& to) const;
  bool Unlink(const std::string& name) const;
  bool RemoveFolder(const std::string& name) const;  // an empty one
  bool MakeFolder(const std::string& name, mode_t mode) const;
  // The permission bits of the entry (never of what a link names).
  bool ChangeMode(const std::string& name, mode_t mode) const;
  bool SetTimes(const std::string& name, const timespec times[2]) const;

  // A new temporary file (0600) beside `name`, its whole path in `tempPath`; throws OsError.
  UniqueFd CreateTempBeside(const std::string& name, std::string& tempPath) const;
  // Creates the folder `name` and its missing parents beneath the folder (`mode` less the
  // umask); throws OsError.
  void MakeFolders(const std::string& name, mode_t mode = 0777) const;
  // Moves the file at the path `source` (outside the protected folders: the staging) to `to`
  // beneath this folder (a rename).
  bool MoveIn(const std::string& source, const std::string& to) const;
  // Copies the open file `sourceFd` (named `source` in errors) to `to` as Copy does.
  void CopyFrom(int sourceFd, const std::string& source, const std::string& to, mode_t mode,
                bool durable) const;
  // Copies the file `from` to `to` (a temporary name beside it, then a rename) with the
  // permission bits `mode` and `from`'s modification time; on the disk before this returns
  // when `durable`. Throws OsError naming the failing file.
  void Copy(const std::string& from, const std::string& to, mode_t mode, bool durable) const;
  // Replaces the file `name` with `bytes` (a temporary name beside it, fsync, rename, fsync
  // of its folder) with the permission bits `mode`; throws OsError, the old file whole.
  void WriteAtomic(const std::string& name, std::string_view bytes, mode_t mode) const;
  // The names in the folder `name` ("" for the root), "." and ".." left out; none when it
  // cannot be read.
  std::vector<std::string> Names(const std::string& name) const;
  // Removes the entry with everything below it (links themselves, never what they name);
  // what cannot be removed stays.
  void RemoveTree(const std::string& name) const;
  // Makes the entries of the folder `name` ("" for the root) durable; throws OsError.
  void SyncFolder(const std::string& name) const;

 private:
  // The descriptor of the folder that holds `name`'s last component, which is `leaf`. For
  // a name directly in the root, `owned` stays empty and `fd` is the root's.
  struct Parent {
    UniqueFd owned;
    int fd = -1;
    std::string leaf;
  };
  bool ParentOf(const std::string& name, Parent& parent) const;
  // A new temporary file beside `leaf` in `parent` (its name in `temp`); throws OsError.
  UniqueFd CreateTemp(const Parent& parent, const std::string& shown, std::string& temp) const;

  std::string path_;
  UniqueFd fd_;
};

// Opens `name` below the descriptor `dirFd` as FolderRoot does (no link, nothing outside);
// -1 with errno set (ELOOP for a link or a way out).
int OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode = 0);

// Moves the file at the path `source` to `leaf` in the folder open as `folder`, replacing a
// file there at once, as a rename would (the result is the same file, under the new name
// only). False, with errno set and the target untouched, when it cannot.
bool MoveFileBeside(const std::string& source, int folder, const std::string& leaf);

}  // namespace plq
