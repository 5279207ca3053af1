#pragma once
// Which staged files the command list reads for the last time at each entry. The staging
// folder is deleted at the end of the run, so a COPY may move such a file into place instead
// of copying it: the installation ends the same, with half the bytes written.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
  // Per staged file (they keep their device and inode until moved) the last entry that might
  // read it, sorted by device and inode: the devices in a list of their own (a staging folder
  // has one or a few), each with the range of its files. Twelve bytes a file: a package of
  // many thousand files costs little.
  struct Device {
    dev_t device;
    std::size_t end;  // past its last file
  };
  std::vector<Device> devices_;
  std::vector<ino_t> inodes_;
  std::vector<std::uint32_t> lastEntry_;
  std::string staging_;  // the staging folder, whole
};

}  // namespace plq
