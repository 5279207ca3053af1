/*
 * Finds and cuts out words in text split by a set of delimiters, scanning once from the left.
 */
#include "uilib/words.h"

namespace plq {

int WordPos(int n, std::string_view s, const CharSet& delims) {
  if (n < 1) return 0;
  size_t i = 0;
  int count = 0;
  // Each turn skips delimiters, then one word, so a run of delimiters makes no empty word: word 2
  // of "a,,bc" is found at index 3 and returned as 4.
  while (i < s.size() && count != n) {
    while (i < s.size() && delims.Contains(s[i])) ++i;
    if (i < s.size()) {
      ++count;
      if (count == n) return static_cast<int>(i) + 1;
    }
    while (i < s.size() && !delims.Contains(s[i])) ++i;
  }
  return 0;
}

std::string ExtractNthWord(int n, std::string_view s, const CharSet& delims) {
  int pos = WordPos(n, s, delims);
  if (pos == 0) return {};
  size_t start = static_cast<size_t>(pos - 1);
  size_t end = start;
  while (end < s.size() && !delims.Contains(s[end])) ++end;
  // A word of blanks alone comes back empty, just like a missing one.
  return TrimControl(s.substr(start, end - start));
}

std::string CharString(char ch, int count) {
  return count <= 0 ? std::string() : std::string(static_cast<size_t>(count), ch);
}

std::string TrimControl(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end && static_cast<unsigned char>(s[start]) <= 32) ++start;
  while (end > start && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
  return std::string(s.substr(start, end - start));
}

}  // namespace plq
