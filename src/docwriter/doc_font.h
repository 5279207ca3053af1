#pragma once
// The character formatting of a document run: a font as the window report describes it, and
// the word processor's colour index that a font colour maps to.
#include <cstdint>
#include <string>

namespace plq {

// A font for document text. The colour is 0xRRGGBB; only the colours of ColorIndexOf's
// table reach the document, every other one is written as automatic.
struct DocFont {
  std::string name;
  double sizePt = 10;
  std::uint32_t rgb = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// The word processor's colour index of an RGB colour (0xRRGGBB): black 1, blue 2, bright
// green 4, red 6, yellow 7, white 8, navy 9, teal 10, green 11; any other value 0, automatic.
int ColorIndexOf(std::uint32_t rgb);

}  // namespace plq
