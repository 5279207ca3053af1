#pragma once
// What the package operations tell the update run about their effects.

namespace plq {

struct RunFlags {
  bool UpdateApplied = false;  // something was installed: the run sends its notification
  bool RebuildNeeded = false;  // a ".inf" file was copied: the database must be rebuilt
};

}  // namespace plq
