/*
 * Finds a ZIP archive's central directory by working back from the archive's end and decodes its
 * records, without touching the entries' data. For a local file, ReadZipDirectoryOf reads the
 * tail, FindZipDirectory turns it into an offset, size and count, and ReadZipDirectory decodes
 * just that range. The two middle steps work on bytes alone and keep no state between calls.
 */
#include "archive/zip_directory.h"

#include <algorithm>

#include "platform/file_io.h"

namespace plq {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// Reads a little-endian number of `width` bytes, starting with the highest: 50 4B 05 06 gives
// 0x06054B50. The throw at the end of the bytes also stops a walk whose entry count is larger than
// the directory holds.
std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
  // Written so that no sum can wrap: `at` may come from the archive itself.
  if (at > bytes.size() || static_cast<std::size_t>(width) > bytes.size() - at)
    throw ZipDirectoryError("ZIP: rövid könyvtár");
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

ZipDirectoryPlace FindZipDirectory(std::string_view tail, std::uint64_t archiveSize) {
  // The end record takes 22 bytes without its comment. The second test keeps archiveSize -
  // tail.size() below from wrapping.
  if (tail.size() < 22 || tail.size() > archiveSize)
    throw ZipDirectoryError("ZIP: nincs záró rekord");
  // The end record is the last one whose comment reaches exactly to the archive's end.
  for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
    // A signature inside a comment is passed over unless its own length fits too. With a 122-byte
    // tail and a 100-byte comment, at = 0 matches: 0 + 22 + 100 = 122.
    if (Little(tail, at, 4) != kEndSignature || at + 22 + Little(tail, at + 20, 2) != tail.size())
      continue;
    if (Little(tail, at + 4, 2) != 0 || Little(tail, at + 6, 2) != 0)
      throw ZipDirectoryError("ZIP: több részből álló archívum");
    ZipDirectoryPlace place{Little(tail, at + 16, 4), Little(tail, at + 12, 4),
                            Little(tail, at + 10, 2)};
    // The ZIP64 locator is 20 bytes long and stands directly before the end record; the ZIP64
    // record's offset is 8 bytes into it, hence at - 12.
    if (at >= 20 && Little(tail, at - 20, 4) == kLocatorSignature) {
      const std::uint64_t end64 = Little(tail, at - 12, 8);
      const std::uint64_t tailStart = archiveSize - tail.size();
      // The order matters: each of the first two tests keeps a later subtraction from wrapping.
      // With an archive of 1000 bytes and a tail of 200, end64 = 850 gives r = 50, within the
      // limit of 144.
      if (end64 < tailStart || tail.size() < 56 || end64 - tailStart > tail.size() - 56)
        throw ZipDirectoryError("ZIP: a ZIP64 záró rekord kívül esik");
      const std::size_t r = static_cast<std::size_t>(end64 - tailStart);
      if (Little(tail, r, 4) != kEnd64Signature) throw ZipDirectoryError("ZIP: hibás ZIP64 rekord");
      place = {Little(tail, r + 48, 8), Little(tail, r + 40, 8), Little(tail, r + 32, 8)};
    }
    // Compared by subtraction, since offset + size could wrap with 64-bit values.
    if (place.offset > archiveSize || place.size > archiveSize - place.offset)
      throw ZipDirectoryError("ZIP: a könyvtár kívül esik");
    // Bounds the memory that ReadZipDirectoryOf allocates for the directory.
    if (place.size > kZipDirectoryLimit) throw ZipDirectoryError("ZIP: túl nagy könyvtár");
    return place;
  }
  throw ZipDirectoryError("ZIP: nincs záró rekord");
}

std::vector<ZipDirectoryEntry> ReadZipDirectory(std::string_view directory,
                                                const ZipDirectoryPlace& place) {
  std::vector<ZipDirectoryEntry> entries;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < place.entries; ++i) {
    if (Little(directory, at, 4) != kEntrySignature)
      throw ZipDirectoryError("ZIP: hibás bejegyzés");
    ZipDirectoryEntry e;
    e.flags = static_cast<std::uint16_t>(Little(directory, at + 8, 2));
    e.method = static_cast<std::uint16_t>(Little(directory, at + 10, 2));
    e.time = static_cast<std::uint16_t>(Little(directory, at + 12, 2));
    e.date = static_cast<std::uint16_t>(Little(directory, at + 14, 2));
    e.crc = static_cast<std::uint32_t>(Little(directory, at + 16, 4));
    e.compressedSize = Little(directory, at + 20, 4);
    e.size = Little(directory, at + 24, 4);
    const std::size_t nameLength = Little(directory, at + 28, 2);
    const std::size_t extraLength = Little(directory, at + 30, 2);
    const std::size_t commentLength = Little(directory, at + 32, 2);
    e.localOffset = Little(directory, at + 42, 4);
    const std::size_t name = at + 46, extra = name + nameLength;
    // Checked before the name is cut out and before `at` moves past this record.
    if (extra + extraLength + commentLength > directory.size())
      throw ZipDirectoryError("ZIP: rövid könyvtár");
    e.name.assign(directory.substr(name, nameLength));
    // ZIP64: the values that did not fit stand in the extra field, in this order.
    for (std::size_t x = extra; x + 4 <= extra + extraLength;) {
      const std::uint64_t id = Little(directory, x, 2), length = Little(directory, x + 2, 2);
      if (id == 1) {
        std::size_t v = x + 4;
        // Only a value stored as 0xFFFFFFFF takes up 8 bytes here. If size and localOffset are
        // such but compressedSize is not, size is at x + 4 and localOffset at x + 12.
        for (std::uint64_t* value : {&e.size, &e.compressedSize, &e.localOffset}) {
          if (*value != kMax32) continue;
          if (v + 8 > x + 4 + length) throw ZipDirectoryError("ZIP: hibás ZIP64 mező");
          *value = Little(directory, v, 8);
          v += 8;
        }
      }
      x += 4 + length;
    }
    // Local headers come before the directory. This must follow the ZIP64 step, which may have
    // replaced the offset.
    if (e.localOffset >= place.offset) throw ZipDirectoryError("ZIP: hibás bejegyzés");
    entries.push_back(std::move(e));
    at = extra + extraLength + commentLength;
  }
  return entries;
}

std::vector<ZipDirectoryEntry> ReadZipDirectoryOf(const std::string& path,
                                                  ZipDirectoryPlace* placeOut) {
  const ReadOnlyFile file(path);
  const std::uint64_t size = file.Size();
  auto readAt = [&](std::uint64_t offset, std::uint64_t length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (file.ReadAt(bytes.data(), bytes.size(), offset) != bytes.size())
      throw ZipDirectoryError(path + ": rövid állomány");
    return bytes;
  };
  const std::uint64_t tailSize = std::min(size, kZipTailLimit);
  const ZipDirectoryPlace place = FindZipDirectory(readAt(size - tailSize, tailSize), size);
  // Set before the entries are decoded, so it is filled even when ReadZipDirectory throws.
  if (placeOut) *placeOut = place;
  return ReadZipDirectory(readAt(place.offset, place.size), place);
}

}  // namespace plq
