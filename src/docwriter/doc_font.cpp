/*
 * Matches exact values only: 0x0000FF gives 2, while its neighbour 0x0000FE falls through to 0.
 */
#include "docwriter/doc_font.h"

namespace plq {

int ColorIndexOf(std::uint32_t rgb) {
  switch (rgb) {
    case 0x000000:
      return 1;
    case 0x0000FF:
      return 2;
    case 0x00FF00:
      return 4;
    case 0xFF0000:
      return 6;
    case 0xFFFF00:
      return 7;
    case 0xFFFFFF:
      return 8;
    case 0x000080:
      return 9;
    case 0x008080:
      return 10;
    case 0x008000:
      return 11;
    default:
      return 0;
  }
}

}  // namespace plq
