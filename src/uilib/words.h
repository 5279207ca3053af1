#pragma once
// Picking words out of delimited 8-bit text. Positions are 1-based.
#include <bitset>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plq {

// A set of 8-bit delimiter characters.
class CharSet {
 public:
  CharSet() = default;
  CharSet(std::initializer_list<char> chars) {
    for (char c : chars) bits_.set(static_cast<unsigned char>(c));
  }
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }

 private:
  std::bitset<256> bits_;
};

// 1-based position of the first character of the N-th word; 0 if there is none (or N < 1).
int WordPos(int n, std::string_view s, const CharSet& delims);
// The N-th word without leading and trailing characters of code 32 and below.
std::string ExtractNthWord(int n, std::string_view s, const CharSet& delims);
// Count copies of ch; empty for Count <= 0.
std::string CharString(char ch, int count);
// Removes leading and trailing characters of code 32 and below.
std::string TrimControl(std::string_view s);

}  // namespace plq
