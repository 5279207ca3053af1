#pragma once
// A walk in order over what an owner keeps compactly and makes afresh when it is read: each
// element is the owner's `Get(index)`, by value.
#include <cstddef>
#include <iterator>

namespace plq {

template <class Owner, class Value, Value (Owner::*Get)(std::size_t) const>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  using pointer = void;
  IndexIterator(const Owner* owner, std::size_t index) : owner_(owner), index_(index) {}
  Value operator*() const { return (owner_->*Get)(index_); }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator==(const IndexIterator&) const = default;

 private:
  const Owner* owner_;
  std::size_t index_;
};

}  // namespace plq
