#include "journal/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/reserved_names.h"

namespace plq {

namespace {

bool FolderId(const std::string& folder, unsigned long long& dev, unsigned long long& ino) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

// What stands in the lock file's place, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "mappa";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return "eszköz";
}

LockRefused Refused(const std::string& path, mode_t mode) {
  return LockRefused(std::string("Hiba! A frissítés zárolófájlja helyén ") + KindOf(mode) +
                     " áll, nem a frissítő állománya: " + path);
}

// The lock file, opened without following a link. A link (dangling or not) in its place is
// no run's lock: it is replaced by a file. Anything else that is not a file refuses the
// lock. -1 when there is none to hold (a folder without one that cannot be made).
int OpenLockFile(const std::string& path) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (!S_ISLNK(st.st_mode)) throw Refused(path, st.st_mode);
      if (unlink(path.c_str()) != 0) return -1;
      continue;
    }
    int fd = open(path.c_str(), kFlags, 0644);
    // A lock file that cannot be written (a read-only folder) still serves as one.
    if (fd < 0 && errno != ELOOP) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) continue;  // a link came meanwhile: removed on the next turn
      if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw Refused(path, st.st_mode);
      return -1;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    close(fd);
    throw Refused(path, st.st_mode);  // something else came meanwhile
  }
  return -1;
}

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

std::unique_ptr<RunLock> RunLock::TryTake(const std::string& folder) {
  unsigned long long dev = 0, ino = 0;
  FolderId(folder, dev, ino);
  std::string path =
      (folder.empty() || folder.back() == '/' ? folder : folder + "/") + kRunLockName;
  int fd = OpenLockFile(path);
  if (fd < 0) return std::unique_ptr<RunLock>(new RunLock(-1, std::move(path), dev, ino));
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) return nullptr;
    return std::unique_ptr<RunLock>(new RunLock(-1, std::move(path), dev, ino));
  }
  return std::unique_ptr<RunLock>(new RunLock(fd, std::move(path), dev, ino));
}

bool RunLock::IsHeld(const std::string& folder) {
  const std::string path =
      (folder.empty() || folder.back() == '/' ? folder : folder + "/") + kRunLockName;
  // A link in the lock file's place is no run's lock (TryTake replaces it).
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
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

bool RunLock::Intact() const {
  if (fd_ < 0) return true;  // it held nothing to lose
  struct stat onDisk, held;
  return lstat(path_.c_str(), &onDisk) == 0 && fstat(fd_, &held) == 0 &&
         held.st_dev == onDisk.st_dev && held.st_ino == onDisk.st_ino;
}

}  // namespace plq
