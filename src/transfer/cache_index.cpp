#include "transfer/cache_index.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace plq {

namespace {

std::uint64_t KeyOf(const ZipDirectoryEntry& e) {
  std::string key;
  key.reserve(28 + e.name.size());
  const auto put = [&key](auto value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  put(e.crc);
  put(e.compressedSize);
  put(e.size);
  put(e.method);
  put(e.flags);
  key += e.name;
  return std::hash<std::string_view>{}(key);
}

}  // namespace

std::optional<std::vector<std::pair<const ZipDirectoryEntry*, std::uint64_t>>> EntrySpans(
    const std::vector<ZipDirectoryEntry>& entries, std::uint64_t directoryOffset) {
  std::vector<const ZipDirectoryEntry*> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](auto a, auto b) { return a->localOffset < b->localOffset; });
  std::vector<std::pair<const ZipDirectoryEntry*, std::uint64_t>> spans;
  spans.reserve(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::uint64_t end = i + 1 < sorted.size() ? sorted[i + 1]->localOffset : directoryOffset;
    if (end < sorted[i]->localOffset) return std::nullopt;
    // The local header (30 bytes at least) and the data must fit; compared so that a
    // size the server made up cannot wrap the sum.
    const std::uint64_t room = end - sorted[i]->localOffset;
    if (room < 30 || room - 30 < sorted[i]->compressedSize) return std::nullopt;
    spans.emplace_back(sorted[i], room);
  }
  return spans;
}

CacheIndex::CacheIndex(std::string folder) : folder_(std::move(folder)) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (const auto& item : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = item.path().filename().string();
    if (!item.is_regular_file(ec) || name.empty() || name[0] == '.' ||
        name.find(".plq-") != std::string::npos)
      continue;
    paths.push_back(item.path().string());
  }
  // In name order, so that which copy of an entry is used does not depend on the folder's.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) Add(path);
}

void CacheIndex::Add(const std::string& path) {
  for (auto& file : files_)
    if (file.current && file.path == path) file.current = false;
  try {
    ZipDirectoryPlace place;
    const auto entries = ReadZipDirectoryOf(path, &place);
    const auto spans = EntrySpans(entries, place.offset);
    // Numbers beyond 32 bits would take more than the cache could ever hold.
    if (!spans || spans->empty() || spans->size() >= UINT32_MAX - count_) return;
    File file{path, true, count_, place.offset, {}};
    file.entries.reserve(spans->size());
    for (const auto& span : *spans)
      file.entries.push_back({KeyOf(*span.first), span.first->localOffset});
    files_.push_back(std::move(file));
    const File& added = files_.back();
    count_ += static_cast<std::uint32_t>(added.entries.size());
    // The copy found first stays while its file does.
    for (std::uint32_t i = 0; i < added.entries.size(); ++i) {
      if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
      std::uint32_t& slot = slots_[SlotFor(added.entries[i].key)];
      if (slot == 0)
        ++used_;
      else if (FileOf(slot - 1).current)
        continue;
      slot = added.first + i + 1;
    }
  } catch (const Error&) {
    // Not a ZIP archive this reader takes (or gone already): it has nothing to give.
  }
}

std::optional<CacheIndex::Span> CacheIndex::Find(const ZipDirectoryEntry& entry) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t slot = slots_[SlotFor(KeyOf(entry))];
  if (slot == 0) return std::nullopt;
  const File& file = FileOf(slot - 1);
  if (!file.current) return std::nullopt;
  const std::size_t i = slot - 1 - file.first;
  const std::uint64_t end = i + 1 < file.entries.size() ? file.entries[i + 1].offset : file.end;
  return Span{&file.path, file.entries[i].offset, end - file.entries[i].offset};
}

const CacheIndex::File& CacheIndex::FileOf(std::uint32_t number) const {
  // The last file whose first entry is not after `number`; no file is empty.
  const auto after = std::upper_bound(files_.begin(), files_.end(), number,
                                      [](std::uint32_t n, const File& f) { return n < f.first; });
  return *std::prev(after);
}

const CacheIndex::Entry& CacheIndex::EntryOf(std::uint32_t number) const {
  const File& file = FileOf(number);
  return file.entries[number - file.first];
}

std::size_t CacheIndex::SlotFor(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(key) & mask;; at = (at + 1) & mask)
    if (slots_[at] == 0 || EntryOf(slots_[at] - 1).key == key) return at;
}

void CacheIndex::Grow() {
  std::vector<std::uint32_t> old(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
  old.swap(slots_);
  for (const std::uint32_t slot : old)
    if (slot != 0) slots_[SlotFor(EntryOf(slot - 1).key)] = slot;
}

}  // namespace plq
