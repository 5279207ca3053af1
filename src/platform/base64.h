#pragma once
// Base64 as OpenSSL writes it (padded, no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace plq {

std::string Base64Encode(std::string_view bytes);

// Strict base64 (no blanks, padded); nullopt for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace plq
