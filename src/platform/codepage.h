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

// The code page of names in ZIP archives that Hungarian Windows packers write without the
// UTF-8 flag: the DOS code page of Central Europe.
inline constexpr char kDosNameCodePage[] = "CP852";

// The iconv name of a code page as a setting gives it: "852" becomes "CP852", a name stays as
// it is. Throws Error when the system cannot convert from it.
std::string CheckedCodePageName(const std::string& setting);
// Text in a code page named as iconv knows it ("CP852") as UTF-8; characters it cannot hold
// become '?'. Throws Error for an unknown code page.
std::string NamedCodePageToUtf8(std::string_view text, const std::string& codePage);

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
