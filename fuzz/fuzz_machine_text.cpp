// The rule for machine-read text: whatever the bytes, the result is valid UTF-8, and valid
// UTF-8 passes unchanged; the JSON document of it parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/machine_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string out = plq::Utf8Text(text);
  if (!plq::IsUtf8(out)) std::abort();
  if (plq::IsUtf8(text) && out != text) std::abort();
  plq::Json j;
  plq::SetText(j, "text", std::string(text));
  if (plq::Json::parse(plq::JsonDocument(j))["text"] != out) std::abort();
  return 0;
}
