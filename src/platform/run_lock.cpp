/*
 * Guards a folder with an exclusive flock on a file inside it. TryTake keeps the folder's device
 * and inode numbers beside the descriptor, so Covers can recognise the folder under another path,
 * and the destructor gives the lock up by closing the descriptor. IsHeld probes with a shared lock
 * of its own and keeps nothing.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plq {

namespace {

bool FolderId(const std::string& folder, unsigned long long& dev, unsigned long long& ino) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

std::unique_ptr<RunLock> RunLock::TryTake(const std::string& folder) {
  unsigned long long dev = 0, ino = 0;
  FolderId(folder, dev, ino);
  const std::string path =
      (folder.empty() || folder.back() == '/' ? folder : folder + "/") + ".plq.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A lock file that exists but may not be written still opens read-only, and flock needs no write
  // access.
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unique_ptr<RunLock>(new RunLock(-1, dev, ino));
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    close(fd);
    // Only EWOULDBLOCK means another holder; other flock failures give an object with no
    // descriptor.
    if (code == EWOULDBLOCK) return nullptr;
    return std::unique_ptr<RunLock>(new RunLock(-1, dev, ino));
  }
  return std::unique_ptr<RunLock>(new RunLock(fd, dev, ino));
}

bool RunLock::IsHeld(const std::string& folder) {
  const std::string path =
      (folder.empty() || folder.back() == '/' ? folder : folder + "/") + ".plq.lock";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while a run holds the exclusive one; it is let go at once.
  int result;
  while ((result = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = result != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool RunLock::Covers(const std::string& folder) const {
  unsigned long long dev = 0, ino = 0;
  return FolderId(folder, dev, ino) && dev == dev_ && ino == ino_;
}

}  // namespace plq
