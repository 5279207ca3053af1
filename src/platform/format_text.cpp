/*
 * Fills the template in one pass from left to right, so placeholders inside inserted values stay
 * as text.
 */
#include "platform/format_text.h"

namespace plq {

std::string FormatText(std::string_view tmpl, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      char c = tmpl[i + 1];
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (c == 's' || c == 'd') {
        // A placeholder with no value left yields nothing; surplus values are ignored.
        if (next < values.size()) out += values[next++];
        ++i;
        continue;
      }
    }
    out += tmpl[i];
  }
  return out;
}

}  // namespace plq
