#pragma once
// Text for machine readers (last-run.json, plq --check --json, the metrics file): always
// valid UTF-8, whatever bytes a path holds. The rule: a text that is valid UTF-8 is written
// as it is; any other is written with every byte that is not part of a UTF-8 character as
// "\xHH" and every backslash doubled, so that `printf '%b'` gives the bytes back. In JSON such
// a field has a companion "<field>_escaped": true.
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace plq {

using Json = nlohmann::ordered_json;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// `text` as the rule above writes it.
std::string Utf8Text(std::string_view text);

// Sets `json[key]` to `text` by the rule, with "<key>_escaped" when it was escaped.
void SetText(Json& json, const std::string& key, const std::string& text);

// A time in UTC as ISO 8601 ("2025-03-05T01:07:03Z").
std::string IsoUtc(std::time_t t);

// The document with two-space indentation and a final line feed.
std::string JsonDocument(const Json& json);

}  // namespace plq
