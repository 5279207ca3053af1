#pragma once
// How much room a file system has left, for the checks made before anything is written.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace plq {

struct FileSystemSpace {
  dev_t device = 0;            // tells file systems apart
  std::int64_t available = 0;  // bytes an unprivileged writer may still use
};

// The file system that holds `folder`, or would hold it: a folder that does not exist yet
// is judged by its nearest existing parent. Throws OsError.
FileSystemSpace SpaceOf(const std::string& folder);

}  // namespace plq
