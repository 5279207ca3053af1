#pragma once
// The entries of the packages in the package cache, by what makes their bytes the same
// (CRC-32, sizes, method, flags and name). Read once per run and extended as packages
// arrive, so that finding what a new package shares costs only its own entries.
#include <cstdint>
#include <optional>
#include <string>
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
  bool Empty() const { return used_ == 0; }
  // Takes the entries of the package at `path`, which arrived or changed; what the index
  // held of an earlier file of that name is forgotten. A file that is no ZIP archive this
  // reader takes adds nothing. Throws nothing but std::bad_alloc.
  void Add(const std::string& path);
  // Where the cache holds an entry with the same bytes as `entry`, when it does.
  std::optional<Span> Find(const ZipDirectoryEntry& entry) const;

 private:
  // One entry of a package: a 64-bit digest of what makes its bytes the same (a collision
  // could only offer a wrong span, which the check of the built package refuses), and where
  // its span begins. The span ends where the next entry's begins.
  struct Entry {
    std::uint64_t key = 0, offset = 0;
  };
  struct File {
    std::string path;
    bool current = true;
    std::uint32_t first = 0;     // the number of its first entry
    std::uint64_t end = 0;       // where the last span ends: the directory
    std::vector<Entry> entries;  // by offset
  };

  // The file holding entry `number`.
  const File& FileOf(std::uint32_t number) const;
  const Entry& EntryOf(std::uint32_t number) const;
  // The slot holding `key`'s entry number, or the empty one where it would go.
  std::size_t SlotFor(std::uint64_t key) const;
  void Grow();

  std::string folder_;
  // Files are never removed from the list: a forgotten one is only marked, so that the
  // numbers that name its entries keep their meaning until they are replaced or found stale.
  std::vector<File> files_;
  std::uint32_t count_ = 0;  // entries numbered so far
  // An open-addressed table by key (linear probing, at most 7/10 full, nothing removed):
  // entry number + 1, 0 when empty. Four bytes a slot where a node map took some fifty an
  // entry.
  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace plq
