#include "packages/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/error.h"

namespace plq {

std::vector<std::string> ReadAnsiLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw OsError(errno, FileAction::Open, fileName);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw OsError(errno, FileAction::Read, fileName);
  return AnsiLines(bytes);
}

std::vector<std::string> AnsiLines(std::string_view bytes) {
  std::string text = Win1250ToUtf8(bytes);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

}  // namespace plq
