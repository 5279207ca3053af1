/*
 * Keeps, under one mutex, the last checked state of each entry's file and compares a fresh stat
 * result with it. An entry that was never remembered is not held.
 */
#include "trust/checked_files.h"

namespace plq {

namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool CheckedFiles::Identity::operator==(const Identity& o) const {
  // The change time catches a rewrite whose modification time was set back afterwards.
  return device == o.device && inode == o.inode && size == o.size &&
         SameTime(modified, o.modified) && SameTime(changed, o.changed);
}

CheckedFiles::Identity CheckedFiles::Of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

void CheckedFiles::Remember(const std::string& entry, const struct stat& status) {
  std::lock_guard lock(mutex_);
  // A later check of the same entry replaces the earlier state.
  files_.insert_or_assign(entry, Of(status));
}

bool CheckedFiles::Holds(const std::string& entry, const struct stat& status) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(entry);
  return found != files_.end() && found->second == Of(status);
}

}  // namespace plq
