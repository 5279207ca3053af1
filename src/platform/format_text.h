#pragma once
// Filling the "%s" and "%d" placeholders of the program's message texts.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plq {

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
