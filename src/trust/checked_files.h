#pragma once
// The files of a signed source found to match their manifest entries during the run, each
// as it stood when it was checked (device, inode, size, modification and change times): the
// same file, unchanged since, need not be read again to know that it matches. Any write,
// rename over it or change of its bits gives it another identity. Shared by the threads that
// download and unpack.
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

namespace plq {

class CheckedFiles {
 public:
  // `entry`: the manifest's own name of the file.
  void Remember(const std::string& entry, const struct stat& status);
  bool Holds(const std::string& entry, const struct stat& status) const;
  // True when the two statuses show one file in one state.
  static bool Same(const struct stat& a, const struct stat& b) { return Of(a) == Of(b); }

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified, changed;
    bool operator==(const Identity&) const;
  };
  static Identity Of(const struct stat& status);

  mutable std::mutex mutex_;
  std::map<std::string, Identity> files_;
};

}  // namespace plq
