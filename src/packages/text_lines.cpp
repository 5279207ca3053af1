#include "packages/text_lines.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/error.h"

namespace plq {

std::vector<std::string> ReadAnsiLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw OsError(errno, fileName);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw OsError(errno, fileName);
  std::string text = Win1250ToUtf8(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace plq
