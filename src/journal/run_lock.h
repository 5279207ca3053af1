#pragma once
// One update run per folder: an advisory lock (flock) on the hidden file ".plq.lock" inside
// the folder, held for the object's lifetime. Whatever session or copy of the updater runs,
// a second run on the same folder finds the lock taken. The file is one of plq's reserved
// names, so no package or script line can remove or replace it; Intact tells whether
// something else did.
#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"

namespace plq {

// Something in the lock file's place that is not a file (a folder, a FIFO, a socket, a
// device): no lock can be held there, so no run may go on. The message is the log's.
class LockRefused : public Error {
 public:
  using Error::Error;
};

class RunLock {
 public:
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of `folder` without waiting; null when another run holds it. The lock
  // file is opened without following a link: a link in its place (dangling or not) is
  // removed and a file made. Anything else in its place that is not a file throws
  // LockRefused: the lock fails closed. A folder where the lock file cannot be made
  // (missing, read-only) gives a lock that holds nothing: such a folder cannot be changed by
  // the run either.
  static std::unique_ptr<RunLock> TryTake(const std::string& folder);

  // True when a run holds the lock of `folder` now. Creates nothing: a folder without the
  // lock file has never had a run. For a look that must not hold a run off.
  static bool IsHeld(const std::string& folder);

  // True when `folder` is the folder this lock was taken on (the same folder by another
  // name included).
  bool Covers(const std::string& folder) const;

  // True while the lock file in the folder is still the file this lock holds (always for a
  // lock that holds nothing).
  bool Intact() const;

  // The lock file's path.
  const std::string& Path() const { return path_; }

 private:
  RunLock(int fd, std::string path, unsigned long long dev, unsigned long long ino)
      : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}
  int fd_;
  std::string path_;
  unsigned long long dev_, ino_;
};

}  // namespace plq
