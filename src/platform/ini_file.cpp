/*
 * Treats an INI file as a list of raw lines that keep their own line ends, so joining the list
 * gives back the bytes that were read. Nothing is cached: each read or edit loads the file afresh,
 * finds the section's header and scans up to the next one. Typed reads go through Read and typed
 * writes through WriteString. Reads take an OsError while loading as an absent key or section,
 * whereas edits let it through before anything is written. The parsing helpers return views into
 * the lines, which hold only while those lines stay unchanged.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <charconv>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "platform/texts.h"

namespace plq {
namespace {

bool IsBlank(char c) {
  // Without the cast, Windows-1250 letters above 127 would be negative where char is signed, and
  // would count as blanks.
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A line without its terminator ("\n" or "\r\n").
std::string_view Content(const std::string& line) {
  std::string_view s = line;
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The name of a "[section]" line (Windows-1250), or nullopt for any other line.
std::optional<std::string_view> SectionName(const std::string& line) {
  std::string_view s = Trim(Content(line));
  if (s.size() < 2 || s.front() != '[') return std::nullopt;
  // Text after the first "]" is ignored: "[ Main ] x" gives "Main". A line without "]" is no
  // header, so it does not end the section before it.
  size_t close = s.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(s.substr(1, close - 1));
}

bool IsComment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// Splits a "key=value" line; false for lines without "=" and for comments.
bool SplitKeyLine(const std::string& line, std::string_view& key, std::string_view& value) {
  std::string_view s = Content(line);
  if (IsComment(Trim(s))) return false;
  // The first "=" divides the line, so "a=b=c" has the key "a" and the value "b=c".
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(s.substr(0, eq));
  value = Trim(s.substr(eq + 1));
  return true;
}

bool SameName(std::string_view win1250, const std::string& utf8Name) {
  return EqualsNoCase(Win1250ToUtf8(win1250), utf8Name);
}

// Each line keeps its "\n", so no element is ever empty: "a\nb" gives "a\n" and "b", and "a\n"
// gives one line. insertLine relies on this when it calls back() on a line.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The position of the section's header line; npos when it is not in the file.
size_t FindSection(const std::vector<std::string>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i]);
    // The first matching header wins. Keys under a second header of the same name are neither read
    // nor changed.
    if (name && SameName(*name, section)) return i;
  }
  return std::string::npos;
}

// One past the section's last line.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && !SectionName(lines[i])) ++i;
  return i;
}

// A line break in any of the texts would start a new line in the file, and "=" or "]" would cut a
// key or section name short when it is read back. A value may hold both, since only the first "="
// divides.
void CheckName(const std::string& text, const char* what, bool allowEquals) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || (!allowEquals && (c == '=' || c == ']')))
      throw Error(Fmt(texts::kBadIniName, what, text));
  }
}

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::vector<std::string> IniFile::LoadLines() const {
  auto bytes = ReadWholeFile(fileName_);
  return bytes ? SplitLines(*bytes) : std::vector<std::string>{};
}

std::optional<std::string> IniFile::Read(const std::string& section, const std::string& key) const {
  std::vector<std::string> lines;
  try {
    lines = LoadLines();
  } catch (const OsError&) {
    return std::nullopt;  // an unreadable file reads like a missing one: every key defaults
  }
  size_t header = FindSection(lines, section);
  if (header == std::string::npos) return std::nullopt;
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view k, v;
    if (!SplitKeyLine(lines[i], k, v) || !SameName(k, key)) continue;
    // A value in a matching pair of quotes loses them, as the private-profile functions do.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // The blanks outside the quotes are already trimmed, so quoting is how a value keeps blanks at
    // its ends.
    return Win1250ToUtf8(v);
  }
  return std::nullopt;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  return Read(section, key).value_or(def);
}

long long IniFile::ReadInteger(const std::string& section, const std::string& key,
                               long long def) const {
  auto text = Read(section, key);
  // A key with nothing after "=" counts as present for Read, but gives the default here.
  if (!text || text->empty()) return def;
  std::string_view s = *text;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The sign is already gone, so "-0x10" and "-$10" both give -16. A bare "0x" is too short for
  // this branch and fails below as a decimal number.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole text must be a number in range: "12 px", a lone "-" or an overflowing value gives
  // the default.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return def;
  return negative ? -value : value;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any number but 0 is true, while words such as "yes" are not numbers and give the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const {
  try {
    return FindSection(LoadLines(), section) != std::string::npos;
  } catch (const OsError&) {
    return false;
  }
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Read(section, key).has_value();
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  CheckName(section, texts::kIniSection, false);
  CheckName(key, texts::kIniKey, false);
  CheckName(value, texts::kIniValue, true);
  if (Trim(key).empty()) throw Error(texts::kEmptyIniKey);

  std::vector<std::string> lines = LoadLines();  // throws: never overwrite what we cannot read
  // New lines follow the file's own line ends; a new file gets the private-profile CR LF.
  std::string eol = "\r\n";
  if (!lines.empty() && lines[0].size() >= 1 && lines[0].back() == '\n')
    eol = lines[0].size() >= 2 && lines[0][lines[0].size() - 2] == '\r' ? "\r\n" : "\n";
  // Inserting after a last line without a line end gives that line one first.
  auto insertLine = [&](size_t at, std::string line) {
    // Without this, a new line put after a last line "a=1" would run into it as "a=1b=2".
    if (at > 0 && lines[at - 1].back() != '\n') lines[at - 1] += eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  };

  const std::string keyText = Utf8ToWin1250(key);
  const std::string valueText = Utf8ToWin1250(value);
  size_t header = FindSection(lines, section);
  if (header == std::string::npos) {
    // A blank line sets the new section off from the text before it, unless the file is empty or
    // already ends in a blank line.
    if (!lines.empty() && !Trim(Content(lines.back())).empty()) insertLine(lines.size(), eol);
    insertLine(lines.size(), "[" + Utf8ToWin1250(section) + "]" + eol);
    insertLine(lines.size(), keyText + "=" + valueText + eol);
  } else {
    size_t end = SectionEnd(lines, header);
    bool replaced = false;
    // Stops at the first match, the line that Read would find. Later duplicates stay as they are.
    for (size_t i = header + 1; i < end && !replaced; ++i) {
      std::string_view k, v;
      if (!SplitKeyLine(lines[i], k, v) || !SameName(k, key)) continue;
      std::string_view line = lines[i];
      // Copied out, as the line is about to be replaced. With the value "new", "  Key = old\r\n"
      // becomes "  Key=new\r\n": the text up to the key's end and the line end stay, the blanks
      // around "=" go.
      std::string terminator(line.substr(Content(lines[i]).size()));
      // Keep the key as the file spells it, with its indentation.
      lines[i] = std::string(Content(lines[i]).substr(0, k.data() + k.size() - lines[i].data())) +
                 "=" + valueText + terminator;
      replaced = true;
    }
    if (!replaced) {
      // After the section's last non-blank line, so blank separator lines stay between sections.
      size_t insert = end;
      while (insert > header + 1 && Trim(Content(lines[insert - 1])).empty()) --insert;
      // With the header at 0, "a=1" at 1, a blank line at 2 and the next header at 3, the key goes
      // in at 2.
      insertLine(insert, keyText + "=" + valueText + eol);
    }
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  WriteFileAtomic(fileName_, bytes);
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::vector<std::string> lines = LoadLines();
  const size_t header = FindSection(lines, section);
  if (header == std::string::npos) return;
  const size_t end = SectionEnd(lines, header);
  bool removed = false;
  // Runs from the section's end backwards, so that erasing a line does not shift those still to be
  // checked. The header itself is never reached.
  for (size_t i = end; i-- > header + 1;) {
    std::string_view k, v;
    if (!SplitKeyLine(lines[i], k, v) || !SameName(k, key)) continue;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  // Without a match the file is not rewritten, nor is a missing one created.
  if (!removed) return;
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  WriteFileAtomic(fileName_, bytes);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace plq
