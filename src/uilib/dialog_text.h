#pragma once
// The text of the program's message box as lines: the box breaks its text at every ";" and at
// every line break, so whoever shows a box's text elsewhere (a terminal) breaks it alike.
#include <string>
#include <string_view>

namespace plq {

// `text` with every ";", "\r\n" and lone "\r" turned into "\n".
std::string DialogLines(std::string_view text);

}  // namespace plq
