#pragma once
// Which staged files the command list reads for the last time at each entry. The staging
// folder is deleted at the end of the run, so a COPY may move such a file into place instead
// of copying it: the installation ends the same, with half the bytes written.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "packages/command_script.h"

namespace plq {

class MovePlan {
 public:
  // A plan that moves nothing.
  MovePlan() = default;
  // Walks `commands` without changing anything and notes, for every staged file, the last
  // entry that might read it. What an entry reads can depend on files earlier entries write,
  // so each entry counts as reading every staged file that any way of splitting its line
  // could reach: as a source, as the module-folder name a COPY looks up, or as a DELETE
  // match. A list that cannot be walked to its end moves nothing.
  MovePlan(const CommandList& commands, const SharedSettings& settings);

  // True when `source`, a whole path below the staging folder whose status (lstat) is
  // `status`, is a file that no entry after `entry` (an index of the list the plan was made
  // from) might read.
  bool MayMove(std::size_t entry, const std::string& source, const struct stat& status) const;

 private:
  // A staged file (they keep their device and inode until moved) and the last entry that
  // might read it; sorted by file once the walk is done. A flat list: a package of many
  // thousand files costs a few bytes each.
  struct LastRead {
    dev_t device;
    ino_t inode;
    std::size_t entry;
    bool SameFile(const LastRead& o) const { return device == o.device && inode == o.inode; }
    bool operator<(const LastRead& o) const {  // by file, then by entry
      if (device != o.device) return device < o.device;
      return inode != o.inode ? inode < o.inode : entry < o.entry;
    }
  };
  std::vector<LastRead> lastRead_;
  std::string staging_;  // the staging folder, whole
};

}  // namespace plq
