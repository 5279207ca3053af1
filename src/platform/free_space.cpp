/*
 * Walks from a path up through its parents until stat finds one that exists, then reports that
 * file system's device and its blocks open to unprivileged writers times the fragment size.
 */
#include "platform/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/error.h"

namespace plq {

FileSystemSpace SpaceOf(const std::string& folder) {
  std::string path = folder.empty() ? "." : folder;
  for (;;) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      struct statvfs fs {};
      if (statvfs(path.c_str(), &fs) != 0) throw OsError(errno, FileAction::Read, path);
      return {st.st_dev,
              static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize)};
    }
    if (errno != ENOENT && errno != ENOTDIR) throw OsError(errno, FileAction::Read, path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
      path.assign(1, '.');
    } else {
      // "/data/new" becomes "/data", then "/", whose slash must stay.
      path.resize(slash == 0 ? 1 : slash);
    }
  }
}

}  // namespace plq
