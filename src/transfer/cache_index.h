#pragma once
// The entries of the packages in the package cache, by what makes their bytes the same
// (CRC-32, sizes, method, flags and name). Read once per run and extended as packages
// arrive, so that finding what a new package shares costs only its own entries.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/zip_directory.h"

namespace plq {

// Each entry's span, from its local header to the next entry's (or the directory), in the
// order of the archive; nullopt when an entry's header and data do not fit in its span.
std::optional<std::vector<std::pair<const ZipDirectoryEntry*, std::uint64_t>>> EntrySpans(
    const std::vector<ZipDirectoryEntry>& entries, std::uint64_t directoryOffset);

class CacheIndex {
 public:
  // An entry's bytes in a cached package: its local header, data and data descriptor.
  struct Span {
    const std::string* file = nullptr;
    std::uint64_t offset = 0, length = 0;
  };

  // Reads the directory of every package in `folder` (names beginning with "." and the
  // updater's work files are left out).
  explicit CacheIndex(std::string folder);
  CacheIndex(const CacheIndex&) = delete;
  CacheIndex& operator=(const CacheIndex&) = delete;

  const std::string& Folder() const { return folder_; }
  bool Empty() const { return spans_.empty(); }
  // Takes the entries of the package at `path`, which arrived or changed; what the index
  // held of an earlier file of that name is forgotten. A file that is no ZIP archive this
  // reader takes adds nothing. Throws nothing but std::bad_alloc.
  void Add(const std::string& path);
  // Where the cache holds an entry with the same bytes as `entry`, when it does.
  std::optional<Span> Find(const ZipDirectoryEntry& entry) const;

 private:
  struct Place {
    std::uint32_t file = 0;
    std::uint64_t offset = 0, length = 0;
  };

  std::string folder_;
  // Files are never removed from the list: a forgotten one is only marked, so that the
  // places that name it keep their meaning until they are replaced or found stale.
  std::vector<std::string> files_;
  std::vector<bool> current_;
  // By a 64-bit digest of the entry's key: a collision could only offer a wrong span,
  // which the check of the built package refuses.
  std::unordered_map<std::uint64_t, Place> spans_;
};

}  // namespace plq
