// The compressed database values: any value is inflated, kept, or refused with an error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "report/compressed_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  try {
    plq::DecodeBlob(value);
  } catch (const plq::Error&) {
  }
  return 0;
}
