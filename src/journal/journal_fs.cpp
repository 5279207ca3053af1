/*
 * Flushes a folder's entries or its whole file system and deletes trees; only SyncFolder reports a
 * failure, by throwing.
 */
#include "journal/journal_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/error.h"

namespace plq {

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw OsError(errno, folder);
  int rc = fsync(fd);
  // Kept before close, which may overwrite errno; the descriptor is closed on failure too.
  int code = errno;
  close(fd);
  if (rc != 0) throw OsError(code, folder);
}

void SyncFileSystem(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace plq
