#pragma once
// The central directory of a ZIP archive read from its raw bytes: enough to tell which
// entries two archives share, and where each entry's bytes lie, without the whole archive
// at hand (libzip needs it whole). ZIP64 archives are read too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace plq {

// One entry as the central directory records it.
struct ZipDirectoryEntry {
  std::string name;  // as stored (bytes)
  std::uint16_t flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0, size = 0;
  std::uint64_t localOffset = 0;  // where its local header begins
};

// Where the central directory lies in the archive.
struct ZipDirectoryPlace {
  std::uint64_t offset = 0, size = 0, entries = 0;
};

// Bytes that are no ZIP archive's directory (or one this reader does not take: split
// archives).
class ZipDirectoryError : public Error {
 public:
  using Error::Error;
};

// The largest tail that can hold the end records: the end record with the longest comment,
// the ZIP64 locator and the ZIP64 end record.
inline constexpr std::uint64_t kZipTailLimit = 22 + 65535 + 20 + 56;

// The largest directory taken (about 600 000 entries): far beyond any package.
inline constexpr std::uint64_t kZipDirectoryLimit = 64ull << 20;

// Finds the directory's place from the last bytes of an archive of `archiveSize` bytes
// (`tail` ends where the archive ends). Throws ZipDirectoryError.
ZipDirectoryPlace FindZipDirectory(std::string_view tail, std::uint64_t archiveSize);

// Reads the directory's entries from its bytes. Throws ZipDirectoryError.
std::vector<ZipDirectoryEntry> ReadZipDirectory(std::string_view directory,
                                                const ZipDirectoryPlace& place);

// Both of the above for a local archive. Throws ZipDirectoryError, OsError.
std::vector<ZipDirectoryEntry> ReadZipDirectoryOf(const std::string& path,
                                                  ZipDirectoryPlace* place = nullptr);

}  // namespace plq
