// The cache's entries by what makes their bytes the same: every entry of many packages found
// at its own span, the first copy kept, and a package that changed forgotten as it was.
#include "transfer/cache_index.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/zip_writer.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

constexpr std::time_t kTime = 1'700'000'000;

// `count` entries "<prefix><i>.txt"; entry i's data tells its number and `variant`.
std::string Package(const std::string& prefix, int count, const std::string& variant = "") {
  ZipWriter zip;
  for (int i = 0; i < count; ++i)
    zip.Add(prefix + std::to_string(i) + ".txt", "data " + std::to_string(i) + variant, i % 3 != 0,
            kTime);
  return zip.Finish();
}

// Every entry of the package at `path` with the span its bytes take there.
std::map<std::string, std::pair<const ZipDirectoryEntry, std::uint64_t>> SpansOf(
    const std::string& path, std::vector<ZipDirectoryEntry>& entries) {
  ZipDirectoryPlace place;
  entries = ReadZipDirectoryOf(path, &place);
  std::map<std::string, std::pair<const ZipDirectoryEntry, std::uint64_t>> spans;
  const auto all = EntrySpans(entries, place.offset);
  for (const auto& [entry, length] : all.value())
    spans.emplace(entry->name, std::make_pair(*entry, length));
  return spans;
}

void ExpectFoundIn(const CacheIndex& index, const std::string& path, const std::string& name,
                   const ZipDirectoryEntry& entry, std::uint64_t length) {
  const auto found = index.Find(entry);
  ASSERT_TRUE(found) << name;
  EXPECT_EQ(*found->file, path) << name;
  EXPECT_EQ(found->offset, entry.localOffset) << name;
  EXPECT_EQ(found->length, length) << name;
}

TEST(CacheIndexTest, FindsEveryEntryOfManyPackagesAtItsSpan) {
  TempDir dir;
  // Far more entries than the table starts with, so that it grows while packages are added.
  WriteFile(dir / "a.mod", Package("a/", 3000));
  WriteFile(dir / "b.mod", Package("a/", 1200));  // the first 1200 the same as a.mod's
  WriteFile(dir / "c.mod", Package("c/", 2500));
  WriteFile(dir / "notes.txt", "no archive");
  WriteFile(dir / ".hidden.mod", Package("h/", 5));
  const CacheIndex index(dir.path().string());
  EXPECT_FALSE(index.Empty());
  std::vector<ZipDirectoryEntry> a, b, c, hidden;
  for (const auto& [name, span] : SpansOf(dir / "a.mod", a))
    ExpectFoundIn(index, dir / "a.mod", name, span.first, span.second);
  // The shared entries come from the package first in name order.
  for (const auto& [name, span] : SpansOf(dir / "b.mod", b)) {
    const auto found = index.Find(span.first);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(*found->file, dir / "a.mod") << name;
  }
  for (const auto& [name, span] : SpansOf(dir / "c.mod", c))
    ExpectFoundIn(index, dir / "c.mod", name, span.first, span.second);
  for (const auto& [name, span] : SpansOf(dir / ".hidden.mod", hidden))
    EXPECT_FALSE(index.Find(span.first)) << name;
  // Anything that makes the bytes differ is another entry.
  ZipDirectoryEntry other = a.front();
  other.crc ^= 1;
  EXPECT_FALSE(index.Find(other));
  other = a.front();
  other.name += "x";
  EXPECT_FALSE(index.Find(other));
}

TEST(CacheIndexTest, PackageThatChangedIsForgottenAsItWas) {
  TempDir dir;
  CacheIndex index(dir.path().string());
  EXPECT_TRUE(index.Empty());
  WriteFile(dir / "a.mod", Package("a/", 2000));
  index.Add(dir / "a.mod");
  std::vector<ZipDirectoryEntry> before, after, added;
  const auto old = SpansOf(dir / "a.mod", before);
  // Arrived again: every entry changed, and 500 more.
  WriteFile(dir / "a.mod", Package("a/", 2500, "'"));
  index.Add(dir / "a.mod");
  for (const auto& [name, span] : old) EXPECT_FALSE(index.Find(span.first)) << name;
  for (const auto& [name, span] : SpansOf(dir / "a.mod", after))
    ExpectFoundIn(index, dir / "a.mod", name, span.first, span.second);
  // A package that arrives later gives what the forgotten one held, though that came first.
  WriteFile(dir / "b.mod", Package("a/", 2000));
  index.Add(dir / "b.mod");
  for (const auto& [name, span] : SpansOf(dir / "b.mod", added))
    ExpectFoundIn(index, dir / "b.mod", name, span.first, span.second);
  // What is no archive adds nothing and forgets what the name held.
  WriteFile(dir / "b.mod", "damaged");
  index.Add(dir / "b.mod");
  for (const auto& [name, span] : SpansOf(dir / "a.mod", after))
    EXPECT_TRUE(index.Find(span.first));
  for (const auto& entry : added) EXPECT_FALSE(index.Find(entry)) << entry.name;
}

}  // namespace
}  // namespace plq::test
