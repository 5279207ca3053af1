// The reader of a ZIP archive's central directory, which reads what an update server sends
// before any of it is trusted: any bytes are read or refused with ZipDirectoryError, and
// every entry read lies before the directory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const plq::ZipDirectoryPlace place = plq::FindZipDirectory(bytes, size);
    if (place.offset + place.size > size) __builtin_trap();
    const auto entries = plq::ReadZipDirectory(
        bytes.substr(static_cast<std::size_t>(place.offset), static_cast<std::size_t>(place.size)),
        place);
    for (const auto& entry : entries)
      if (entry.localOffset >= place.offset) __builtin_trap();
  } catch (const plq::ZipDirectoryError&) {
  }
  return 0;
}
