// The connection-string parser: any text gives a server and a path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/connection_string.h"
#include "settings/shared_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plq::ParseConnectionString(text);
  plq::SharedSettings settings;
  plq::ParseConnectionString(text, settings);
  return 0;
}
