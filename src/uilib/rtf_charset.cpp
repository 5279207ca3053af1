#include "uilib/rtf_charset.h"

#include <array>
#include <string>
#include <unordered_map>

#include "platform/codepage.h"

namespace plq {
namespace {

// The upper half of Windows-1250, taken once from the code-page layer.
struct Cp1250Table {
  std::array<char32_t, 128> toUnicode{};
  std::unordered_map<char32_t, unsigned char> fromUnicode;

  Cp1250Table() {
    for (int b = 0x80; b <= 0xFF; ++b) {
      std::string utf8 = Win1250ToUtf8(std::string(1, static_cast<char>(b)));
      size_t i = 0;
      char32_t c = utf8.empty() ? 0 : DecodeUtf8(utf8, i);
      if (c == U'?' || c < 0x80) c = 0;  // undefined in the code page
      toUnicode[b - 0x80] = c;
      if (c != 0) fromUnicode.emplace(c, static_cast<unsigned char>(b));
    }
  }
};

const Cp1250Table& Table() {
  static const Cp1250Table table;
  return table;
}

}  // namespace

char32_t RtfByteToUnicode(unsigned char byte, RtfCodePage page) {
  if (byte < 0x80) return byte;
  // Windows-1252's upper quarter is Latin-1; its 0x80..0x9F punctuation matches 1250's.
  if (page == RtfCodePage::Cp1252 && byte >= 0xA0) return byte;
  return Table().toUnicode[byte - 0x80];
}

int UnicodeToCp1250(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  const auto& from = Table().fromUnicode;
  auto it = from.find(c);
  return it == from.end() ? -1 : it->second;
}

}  // namespace plq
