// The RTF reader: any text gives paragraphs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "uilib/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    plq::ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const plq::Error&) {
  }
  return 0;
}
