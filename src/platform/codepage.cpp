/*
 * Converts text between UTF-8 and other code pages through iconv, and compares or changes the case
 * of UTF-8 text without using the locale. Conversions meet in Convert, which replaces what it
 * cannot convert instead of failing. The case functions decode a character, map its code point by
 * fixed ranges and, where text is returned, encode it again.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/format_text.h"
#include "platform/texts.h"

namespace plq {
namespace {

const char* IconvName(CodePage cp) {
  switch (cp) {
    case CodePage::Utf8:
      return "UTF-8";
    case CodePage::Windows1250:
      return "CP1250";
    case CodePage::Iso88592:
      return "ISO-8859-2";
  }
  return "UTF-8";
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// iconv_open takes the target first, the reverse of this function's parameters. It signals failure
// with -1, not null, so the check must come before the handle takes ownership.
IconvHandle OpenIconv(const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw Error(WithDetail(Fmt(texts::kConverterFailed, from, to), std::strerror(errno)));
  return IconvHandle(cd);
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Decodes one code point at s[i] and advances i; malformed bytes decode as themselves.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The caller must keep i below s.size(), since this byte is read unchecked.
  unsigned char lead = static_cast<unsigned char>(s[i]);
  size_t len = Utf8SequenceLength(lead);
  // A sequence cut off by the end of the text is treated like a stray byte: a lone 0xE9 at the end
  // decodes as U+00E9.
  if (len == 1 || i + len > s.size()) {
    ++i;
    return lead;
  }
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For C3 A9 that gives 3, then 3 << 6 | 0x29 = 0xE9, "é".
  char32_t cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed here, so the bytes after it get decoded afresh and no valid
    // character behind a broken one is swallowed.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// The thresholds are the first code points that need one more byte. U+0151 "ő" takes two: 0xC0 | 5
// = C5 and 0x80 | 0x11 = 91.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Case mapping of the Latin letters the code pages above can hold (ASCII, Latin-1,
// Latin Extended-A); other characters map to themselves.
char32_t ToUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if (c <= 0xFE) return c == 0xF7 ? c : c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return c & ~char32_t(1);
  // In this range capitals are odd, the opposite of the ranges around it: 0x142 "ł" becomes 0x141,
  // whereas 0x151 "ő" becomes 0x150 by clearing the lowest bit.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & ~char32_t(1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  return c;
}

char32_t ToLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c == 0x178) return 0xFF;
  // U+0130 is left alone because setting its lowest bit would give the dotless i, a different
  // letter.
  if (c >= 0x100 && c <= 0x137) return c == 0x130 ? c : (c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  return c;
}

template <typename Map>
std::string MapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // ASCII maps to ASCII: folder listings of plain names skip the decoding.
    if (const auto byte = static_cast<unsigned char>(s[i]); byte < 0x80) {
      out += static_cast<char>(map(byte));
      ++i;
      continue;
    }
    EncodeUtf8(map(DecodeUtf8(s, i)), out);
  }
  return out;
}

// Converts through iconv; `fromUtf8` tells how far to skip over a character the target
// cannot hold.
std::string Convert(std::string_view text, const char* from, const char* to, bool fromUtf8,
                    std::size_t sizeFactor) {
  IconvHandle cd = OpenIconv(from, to);
  std::string out;
  // sizeFactor only sets the first reservation; the string can still grow past it.
  out.reserve(text.size() * sizeFactor);
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // iconv moves `in` and lowers inLeft by what it consumed, even when it fails, so the output so
    // far is appended before the result is examined.
    size_t rc = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (rc != static_cast<size_t>(-1)) continue;
    // The buffer was full; the next pass continues with an empty one.
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      // A character the target cannot hold (or a broken source sequence): one '?' for it.
      size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
      // A character cut off at the end of the text may claim more bytes than remain.
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      out += '?';
      // Returns the converter to its initial state before it goes on behind the skipped bytes.
      iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    throw Error(WithDetail(texts::kConversionFailed, std::strerror(errno)));
  }
  return out;
}

}  // namespace

std::string ConvertText(std::string_view text, CodePage from, CodePage to) {
  if (from == to || text.empty()) return std::string(text);
  return Convert(text, IconvName(from), IconvName(to), from == CodePage::Utf8,
                 to == CodePage::Utf8 ? 2 : 1);
}

std::string CheckedCodePageName(const std::string& setting) {
  std::string name = setting;
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  name.erase(0, name.find_first_not_of(" \t"));
  // all_of is true for an empty range, so without the first test an empty name would turn into
  // "CP".
  if (!name.empty() &&
      std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    name = "CP" + name;
  iconv_t cd = name.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-8", name.c_str());
  // The message shows the setting as it was entered, not the trimmed name.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Error(Fmt(texts::kUnknownCodePage, setting));
  iconv_close(cd);
  return name;
}

std::string NamedCodePageToUtf8(std::string_view text, const std::string& codePage) {
  // Empty text returns before a converter is opened, so an unknown code page goes unnoticed here.
  if (text.empty()) return std::string();
  try {
    return Convert(text, codePage.c_str(), "UTF-8", false, 2);
  } catch (const Error&) {
    throw Error(Fmt(texts::kUnknownCodePage, codePage));
  }
}

std::string Utf8Upper(std::string_view s) {
  return MapCase(s, ToUpper);
}
std::string Utf8Lower(std::string_view s) {
  return MapCase(s, ToLower);
}

// Compares code point by code point without building new strings. Byte lengths need not match, but
// both texts must end together: "ab" and "abc" stop with j at 2 of 3 and are unequal.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (ToUpper(DecodeUtf8(a, i)) != ToUpper(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace plq
