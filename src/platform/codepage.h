#pragma once
// Conversions between the program's UTF-8 and the single-byte code pages it meets at its
// edges: Windows-1250 (INI files, catalogues, scripts, the database) and ISO-8859-2 (e-mail).
#include <string>
#include <string_view>

namespace plq {

enum class CodePage { Utf8, Windows1250, Iso88592 };

// Converts text between code pages. Characters that the target cannot hold become '?'.
std::string ConvertText(std::string_view text, CodePage from, CodePage to);

inline std::string Win1250ToUtf8(std::string_view s) {
  return ConvertText(s, CodePage::Windows1250, CodePage::Utf8);
}
inline std::string Utf8ToWin1250(std::string_view s) {
  return ConvertText(s, CodePage::Utf8, CodePage::Windows1250);
}
inline std::string Utf8ToLatin2(std::string_view s) {
  return ConvertText(s, CodePage::Utf8, CodePage::Iso88592);
}

// Decodes the code point at s[i] and advances i past it; a malformed byte decodes as
// itself (one byte).
char32_t DecodeUtf8(std::string_view s, size_t& i);
// Appends the UTF-8 form of a code point.
void EncodeUtf8(char32_t cp, std::string& out);

// Upper / lower case of UTF-8 text for case-insensitive comparisons of names
// (handles the accented letters of Windows-1250).
std::string Utf8Upper(std::string_view s);
std::string Utf8Lower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace plq
