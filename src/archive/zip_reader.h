#pragma once
// Reading ZIP archives (libzip): the directory, and each entry's data checked against its
// CRC and size. libzip's messages are kept in the errors.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace plq {

// One entry of the archive's directory.
struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;        // UTF-8, "/" or "\" between folders
  std::uint64_t size = 0;  // uncompressed
  std::time_t mtime = 0;   // modification time (the stored local time)
  bool isFolder = false;
  bool isSymlink = false;      // a Unix symbolic link
  bool isSpecial = false;      // a Unix device, pipe or socket
  std::optional<mode_t> mode;  // permission bits stored by a Unix archiver
};

// No archive of the updater's holds more entries than this; one that does is refused before
// its entry list is built, so that the list (and the log line per file) stays bounded.
inline constexpr std::uint64_t kMaxZipEntries = 100000;

class ZipReader {
 public:
  // Opens the archive and reads its directory; throws Error naming the archive. Names stored
  // with the UTF-8 flag are UTF-8; names without it are in the packer's DOS code page
  // (`nameCodePage`, an iconv name), which Windows packers use. More than kMaxZipEntries
  // entries are refused.
  explicit ZipReader(const std::string& fileName,
                     const std::string& nameCodePage = kDosNameCodePage);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::string& FileName() const { return fileName_; }
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Passes the entry's data to `sink` in chunks. Throws Error when the data is damaged
  // (bad CRC, truncated, undecodable) or encrypted.
  void ReadEntry(const ZipEntry& entry,
                 const std::function<void(const char* data, std::size_t size)>& sink);

 private:
  struct Handle;
  std::string fileName_;
  std::unique_ptr<Handle> handle_;
  std::vector<ZipEntry> entries_;
  // ReadEntry's buffer, made once: a package of many small entries would zero one per entry.
  std::unique_ptr<char[]> buffer_;
};

}  // namespace plq
