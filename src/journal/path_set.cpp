/*
 * Looks paths up by linear probing over indexes into views_, whose text lies in append-only
 * blocks.
 */
#include "journal/path_set.h"

#include <algorithm>
#include <functional>

namespace plq {

namespace {

constexpr std::size_t kBlock = 1 << 16;

}  // namespace

// Needs a table whose size is a power of two, for the mask, with a free slot to end the probe for
// an absent path.
std::size_t PathSet::Slot(std::string_view path) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(path)&mask;; i = (i + 1) & mask)
    if (slots_[i] == 0 || views_[slots_[i] - 1] == path) return i;
}

bool PathSet::Contains(std::string_view path) const {
  return !slots_.empty() && slots_[Slot(path)] != 0;
}

bool PathSet::Insert(std::string_view path) {
  if (Contains(path)) return false;
  // The 33rd path gives 66 > 64, so the table doubles to 128 first.
  if (2 * (views_.size() + 1) > slots_.size()) Grow();
  // Appending only within reserved capacity keeps the earlier views valid.
  if (blocks_.empty() || blocks_.back().size() + path.size() > blocks_.back().capacity()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlock, path.size()));
  }
  std::string& block = blocks_.back();
  const std::size_t start = block.size();
  block.append(path);
  views_.push_back(std::string_view(block).substr(start, path.size()));
  slots_[Slot(path)] = static_cast<std::uint32_t>(views_.size());
  return true;
}

void PathSet::Grow() {
  // A slot depends on the mask, so each path is placed anew.
  slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
  for (std::size_t i = 0; i < views_.size(); ++i)
    slots_[Slot(views_[i])] = static_cast<std::uint32_t>(i + 1);
}

}  // namespace plq
