#pragma once
// The program's numbered messages (Hungarian, UTF-8), and filling their placeholders.
#include <string>

#include "platform/format_text.h"

namespace plq {

// The message with this number; empty text for a number the table does not hold.
const std::string& LoadStr(int id);

}  // namespace plq
