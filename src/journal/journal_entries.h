#pragma once
// The entries of a journal's record, kept compactly: a run of a hundred thousand files keeps
// every one of them until its commit. Each entry is held as its record line (the form
// journal_record.h gives, so names with tabs, line breaks or backslashes stay escaped) with
// the protected folder's path left out of its path field, in text blocks that never move,
// and is parsed back when it is visited. A hash table of entry numbers finds an entry by its
// path without a second copy of the path.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index_iterator.h"

namespace plq {

struct JournalEntry {
  enum class Kind { Saved, New, Folder, Removed };
  Kind kind = Kind::New;
  std::string number;    // Saved: the saved original's name in the journal folder
  mode_t mode = 0;       // Saved, Removed: the original's permission bits
  std::string identity;  // Saved: the original as it was left (FileIdentity)
  std::string path;      // whole, below the folder the journal protects

  bool operator==(const JournalEntry&) const = default;
};

class JournalEntries {
 public:
  // Entries whose paths all lie below `folder` (with "/"; empty: any path).
  explicit JournalEntries(std::string folder = "");

  const std::string& Folder() const { return folder_; }
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }

  // Appends `entry`; throws std::invalid_argument when its path does not lie below the folder.
  void Add(const JournalEntry& entry);
  // Drops the entries from the `count`th on (a batch whose lines did not become durable).
  void Truncate(std::size_t count);

  // The `index`th entry, parsed back.
  JournalEntry operator[](std::size_t index) const;
  // True when an entry other than a folder's removal names `path`: the run took it over.
  bool Claims(std::string_view path) const;
  // True when no entry before the `index`th names the same path.
  bool IsFirstFor(std::size_t index) const;

  // Visits the entries in order, each parsed as it is reached.
  using Iterator = IndexIterator < JournalEntries, JournalEntry, &JournalEntries::operator[]>;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  // The stored line of the `index`th entry (up to its line break), and its path field.
  std::string_view Line(std::size_t index) const;
  static std::string_view PathField(std::string_view line);
  // The slot of `escaped` (a path field) at or after its hash's, for the probe loop.
  std::size_t FirstSlot(std::string_view escaped) const;
  void Index(std::size_t index);
  void Reindex();

  std::string folder_;
  // The text: blocks of kPage bytes (or whole pages, for a longer line), each line in one
  // block. A line's start is its offset in the run of all pages; pages_ gives each page's
  // block and the block's first page.
  struct Block {
    std::string text;  // reserved once: it never moves
    std::uint32_t firstPage;
  };
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> pages_;   // block of each page
  std::vector<std::uint32_t> starts_;  // each entry's line
  std::vector<std::uint32_t> slots_;   // entry number + 1, 0 free
};

}  // namespace plq
