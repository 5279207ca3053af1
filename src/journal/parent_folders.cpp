/*
 * Splits a path into its folder's descriptor and its last name, reusing the descriptor while names
 * stay in one folder. It remains owned here, so callers must use it before the next Find or
 * Forget.
 */
#include "journal/parent_folders.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "platform/folder_root.h"

namespace plq {

bool ParentFolders::Find(const std::string& path, int& fd, std::string& leaf) {
  const std::optional<std::string> relative = root_.Relative(path);
  if (!relative) {
    errno = EXDEV;
    return false;
  }
  std::string rel = *relative;
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  if (rel.empty()) {
    errno = EINVAL;  // the folder itself has no entry of its own here
    return false;
  }
  const std::size_t slash = rel.rfind('/');
  if (slash == std::string::npos) {
    fd = root_.Fd();
  } else {
    if (!known_ || slash != folder_.size() || rel.compare(0, slash, folder_) != 0) {
      folder_ = rel.substr(0, slash);
      known_ = true;
      fd_ = UniqueFd(OpenBeneath(root_.Fd(), folder_, O_PATH | O_DIRECTORY));
      // Kept so that later names in a folder that failed to open fail alike without another try.
      error_ = errno;
    }
    if (!fd_) {
      errno = error_;
      return false;
    }
    fd = fd_.Get();
  }
  // Without a slash, npos + 1 wraps to 0 and the whole name is the leaf.
  leaf = rel.substr(slash + 1);
  if (leaf == "." || leaf == "..") {
    errno = EINVAL;
    return false;
  }
  return true;
}

void ParentFolders::Forget() {
  known_ = false;
  fd_.Reset();
}

}  // namespace plq
