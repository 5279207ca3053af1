#include "platform/reserved_names.h"

#include <string>

namespace plq {

namespace {

// The names are ASCII: comparing upper-cased ASCII is enough for every letter case.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool IsReservedName(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  // Every name that begins as the journal's does: its marker and any later sibling.
  return upper.starts_with(AsciiUpper(kJournalFolderName)) || upper == AsciiUpper(kRunLockName) ||
         upper == AsciiUpper(kRunStateName) ||
         upper.find(AsciiUpper(kTempFileMark)) != std::string::npos;
}

bool HasReservedPart(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (IsReservedName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace plq
