#pragma once
// A set of paths that costs little more than their text: the paths a run's journal takes
// over that no entry of its record names (the folders it was asked to protect).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plq {

class PathSet {
 public:
  bool Contains(std::string_view path) const;
  // Adds `path`; false when it was there already.
  bool Insert(std::string_view path);
  std::size_t size() const { return views_.size(); }

 private:
  // The slot that holds `path`, or the free slot where it would go.
  std::size_t Slot(std::string_view path) const;
  void Grow();

  std::vector<std::string> blocks_;      // the text; a block is never reallocated
  std::vector<std::string_view> views_;  // each path, in the blocks
  std::vector<std::uint32_t> slots_;     // index + 1 into views_, 0 free; at most half full
};

}  // namespace plq
