/*
 * Keeps journal entries as record lines in large text blocks and finds them by path through an
 * open-addressed hash table. Add appends a line, notes its start offset and puts its number in the
 * table; reading goes back from the offset through the page list to the block and parses the line
 * anew. The offsets are the master list: the table is derived from them and the text, and is
 * rebuilt when it fills up or entries are cut off.
 */
#include "journal/journal_entries.h"

#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "journal/journal_record.h"

namespace plq {

namespace {

constexpr std::size_t kPage = std::size_t(1) << 16;

}  // namespace

JournalEntries::JournalEntries(std::string folder) : folder_(std::move(folder)) {}

void JournalEntries::Add(const JournalEntry& entry) {
  // With a folder set, the path must be longer than it, so the folder itself is refused as an
  // entry.
  if ((!folder_.empty() && entry.path.size() <= folder_.size()) ||
      entry.path.compare(0, folder_.size(), folder_) != 0)
    throw std::invalid_argument("journal entry outside its folder: " + entry.path);
  std::string line;
  AppendRecordLine(line, entry, folder_.size());
  if (blocks_.empty() ||
      blocks_.back().text.size() + line.size() > blocks_.back().text.capacity()) {
    // Rounded up to whole pages: a line of 70000 bytes gets (70000 + 65535) / 65536 = 2 pages.
    const std::size_t pages = (line.size() + kPage - 1) / kPage;
    // Caps the run at 65535 pages, so that an offset into it fits the 32 bits of starts_.
    if (pages_.size() + pages > std::numeric_limits<std::uint32_t>::max() / kPage)
      throw std::length_error("journal record too long");
    Block block{std::string(), static_cast<std::uint32_t>(pages_.size())};
    block.text.reserve(pages * kPage);
    // Each page of the block maps to it, so a start offset divided by kPage finds the block.
    pages_.insert(pages_.end(), pages, static_cast<std::uint32_t>(blocks_.size()));
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  // For example, 100 bytes into a block whose first page is 3, the start is 3 * 65536 + 100 =
  // 196708.
  starts_.push_back(static_cast<std::uint32_t>(block.firstPage * kPage + block.text.size()));
  block.text += line;
  Index(starts_.size() - 1);
}

void JournalEntries::Truncate(std::size_t count) {
  if (count >= starts_.size()) return;
  const std::uint32_t end = starts_[count];
  starts_.resize(count);
  // Blocks that begin at or after the cut go whole; the one it falls in is cut short.
  while (!blocks_.empty() && blocks_.back().firstPage * kPage >= end) {
    pages_.resize(blocks_.back().firstPage);
    blocks_.pop_back();
  }
  if (!blocks_.empty()) {
    Block& block = blocks_.back();
    const std::size_t kept = end - block.firstPage * kPage;
    // The cut can lie past the text, in a block's unused tail: if the dropped block began at
    // 65536, the block before it keeps all its text. Resizing unconditionally would pad it with
    // zero bytes.
    if (kept < block.text.size()) block.text.resize(kept);
  }
  // Emptying single slots would break the probe chains that run through them, so the table is
  // built anew.
  Reindex();
}

std::string_view JournalEntries::Line(std::size_t index) const {
  const std::uint32_t start = starts_[index];
  const Block& block = blocks_[pages_[start / kPage]];
  const std::string_view rest =
      std::string_view(block.text).substr(start - block.firstPage * kPage);
  return rest.substr(0, rest.find('\n'));
}

std::string_view JournalEntries::PathField(std::string_view line) {
  // The path is the last field; a tab in a name is escaped.
  return line.substr(line.rfind('\t') + 1);
}

JournalEntry JournalEntries::operator[](std::size_t index) const {
  JournalEntry entry;
  // The text was made by Add: it always parses.
  (void)ParseRecordFields(SplitRecordFields(std::string(Line(index))), entry);
  entry.path.insert(0, folder_);
  return entry;
}

std::size_t JournalEntries::FirstSlot(std::string_view escaped) const {
  // The mask works as a modulo because the table size is a power of two.
  return std::hash<std::string_view>{}(escaped) & (slots_.size() - 1);
}

void JournalEntries::Index(std::size_t index) {
  // At most two thirds full: a miss ends after a few probes.
  if (3 * (index + 1) > 2 * slots_.size()) {
    // The new entry is already in starts_, so the rebuild places it too. 64 slots take 42 entries
    // (126 <= 128); the 43rd doubles them.
    Reindex();
    return;
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = FirstSlot(PathField(Line(index)));
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(index + 1);
}

void JournalEntries::Reindex() {
  std::size_t size = 64;
  while (3 * starts_.size() > 2 * size) size *= 2;
  slots_.assign(size, 0);
  const std::size_t mask = size - 1;
  // In order: of entries with one path, the earlier is met first on the way.
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    std::size_t slot = FirstSlot(PathField(Line(i)));
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

bool JournalEntries::Claims(std::string_view path) const {
  if (slots_.empty() || path.size() < folder_.size() ||
      path.compare(0, folder_.size(), folder_) != 0)
    return false;
  // Stored path fields are escaped, so the path asked for is escaped once instead of unescaping
  // each candidate.
  const std::string escaped = EscapeField(std::string(path.substr(folder_.size())));
  const std::size_t mask = slots_.size() - 1;
  // Goes on past a "removed" entry, since another entry may name the same path. The free slots
  // that the load limit leaves end the loop.
  for (std::size_t slot = FirstSlot(escaped); slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::string_view line = Line(slots_[slot] - 1);
    if (PathField(line) == escaped && line.substr(0, line.find('\t')) != "removed") return true;
  }
  return false;
}

bool JournalEntries::IsFirstFor(std::size_t index) const {
  const std::string_view escaped = PathField(Line(index));
  const std::size_t mask = slots_.size() - 1;
  // Needs no test for a free slot: the `index`th entry is itself in the chain, so the probe stops
  // there at the latest.
  for (std::size_t slot = FirstSlot(escaped);; slot = (slot + 1) & mask)
    if (PathField(Line(slots_[slot] - 1)) == escaped) return slots_[slot] - 1 == index;
}

}  // namespace plq
