#pragma once
// One update run per folder: an advisory lock (flock) on the hidden file ".plq.lock" inside
// the folder, held for the object's lifetime. Whatever session or copy of the updater runs,
// a second run on the same folder finds the lock taken.
#include <memory>
#include <string>

namespace plq {

class RunLock {
 public:
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of `folder` without waiting; null when another run holds it. A folder
  // where the lock file cannot be made (missing, read-only) gives a lock that holds nothing:
  // such a folder cannot be changed by the run either.
  static std::unique_ptr<RunLock> TryTake(const std::string& folder);

  // True when a run holds the lock of `folder` now. Creates nothing: a folder without the
  // lock file has never had a run. For a look that must not hold a run off.
  static bool IsHeld(const std::string& folder);

  // True when `folder` is the folder this lock was taken on (the same folder by another
  // name included).
  bool Covers(const std::string& folder) const;

 private:
  RunLock(int fd, unsigned long long dev, unsigned long long ino) : fd_(fd), dev_(dev), ino_(ino) {}
  int fd_;
  unsigned long long dev_, ino_;
};

}  // namespace plq
