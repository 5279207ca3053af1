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
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (current_[i] && files_[i] == path) current_[i] = false;
  try {
    ZipDirectoryPlace place;
    const auto entries = ReadZipDirectoryOf(path, &place);
    const auto spans = EntrySpans(entries, place.offset);
    if (!spans) return;
    const auto file = static_cast<std::uint32_t>(files_.size());
    files_.push_back(path);
    current_.push_back(true);
    spans_.reserve(spans_.size() + spans->size());
    // The copy found first stays while its file does.
    for (const auto& [entry, length] : *spans) {
      const auto [at, added] =
          spans_.try_emplace(KeyOf(*entry), Place{file, entry->localOffset, length});
      if (!added && !current_[at->second.file])
        at->second = Place{file, entry->localOffset, length};
    }
  } catch (const Error&) {
    // Not a ZIP archive this reader takes (or gone already): it has nothing to give.
  }
}

std::optional<CacheIndex::Span> CacheIndex::Find(const ZipDirectoryEntry& entry) const {
  const auto found = spans_.find(KeyOf(entry));
  if (found == spans_.end() || !current_[found->second.file]) return std::nullopt;
  return Span{&files_[found->second.file], found->second.offset, found->second.length};
}

}  // namespace plq
