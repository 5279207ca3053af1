#include "uilib/dialog_text.h"

namespace plq {

std::string DialogLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the "\n" follows
    lines += c == ';' || c == '\r' ? '\n' : c;
  }
  return lines;
}

}  // namespace plq
