#pragma once
// The program's numbered messages (Hungarian, UTF-8), and filling their placeholders.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plq {

// The message with this number; empty text for a number the table does not hold.
const std::string& LoadStr(int id);

// Fills "%s" and "%d" placeholders in order with the given values ("%%" gives "%").
std::string FormatText(std::string_view tmpl, const std::vector<std::string>& values);

template <typename... Args>
std::string Fmt(std::string_view tmpl, const Args&... args) {
  auto text = [](const auto& v) -> std::string {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
      return std::to_string(v);
    else
      return std::string(v);
  };
  return FormatText(tmpl, {text(args)...});
}

}  // namespace plq
