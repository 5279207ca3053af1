#pragma once
// The folders that hold a run of names below a protected folder, each opened beneath it as
// FolderRoot opens a name's folder (no link on the way, nothing outside), and kept for the
// names that follow in the same folder: a script line's files mostly share one, so each
// costs one system call (fstatat, linkat, unlinkat on the folder) instead of an open, the
// call and a close. Kept only while the folders themselves do not change.
#include <string>

#include "platform/unique_fd.h"

namespace plq {

class FolderRoot;

class ParentFolders {
 public:
  explicit ParentFolders(const FolderRoot& root) : root_(root) {}

  // The descriptor of the folder that holds `path` (a whole path below the root, or one
  // relative to it) and the path's last component; false with errno set, as FolderRoot's
  // operations fail (EXDEV outside the root, ELOOP for a link on the way).
  bool Find(const std::string& path, int& fd, std::string& leaf);
  // After a folder was made or removed: nothing kept is trusted.
  void Forget();

 private:
  const FolderRoot& root_;
  std::string folder_;  // relative to the root
  bool known_ = false;
  UniqueFd fd_;
  int error_ = 0;  // why the folder could not be opened
};

}  // namespace plq
