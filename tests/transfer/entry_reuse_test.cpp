// A new package built from the entries it shares with a cached one: only the changed
// entries' bytes are asked for (the server records the ranges), the result is the
// published file byte for byte, and whatever is wrong leaves it to the whole download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "archive/zip_directory.h"
#include "archive/zip_writer.h"
#include "transfer_fixture.h"
#include "trust/signing.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = "5.2.1.0";
constexpr std::time_t kMonthAgo = 1'700'000'000;
constexpr std::time_t kNow = kMonthAgo + 30 * 86400;

std::string Random(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Text(std::size_t lines, const std::string& word) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += word + " sor " + std::to_string(i) + "\r\n";
  return text;
}

struct Entry {
  std::string name, data;
  std::time_t mtime;
};

std::string Package(const std::vector<Entry>& entries) {
  ZipWriter zip;
  for (const auto& e : entries) zip.Add(e.name, e.data, true, e.mtime);
  return zip.Finish();
}

// Last month's package, and this month's: one entry changed in a few bytes, one new, one
// gone, one unchanged in content but with a newer time. The new entry and the changed one
// lie apart, with an unchanged one between them.
std::string OldPackage() {
  return Package({{"bin/hr.dll", Random(200000, 1), kMonthAgo},
                  {"help/hr.hlp", Random(150000, 2), kMonthAgo},
                  {"reports/ber.rpt", Text(4000, "bér"), kMonthAgo},
                  {"gone.txt", "régi", kMonthAgo}});
}
std::string NewPackage() {
  std::string report = Text(4000, "bér");
  report[50000] = '#';
  return Package({{"bin/hr.dll", Random(200000, 1), kMonthAgo},
                  {"c/uj.txt", Text(100, "új"), kNow},
                  {"help/hr.hlp", Random(150000, 2), kNow},
                  {"reports/ber.rpt", report, kNow}});
}

// The byte ranges [first, last] of the entries named, in the archive at `path`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> SpansOf(const std::string& path,
                                                             const std::set<std::string>& names) {
  ZipDirectoryPlace place;
  auto entries = ReadZipDirectoryOf(path, &place);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.localOffset < b.localOffset; });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].localOffset : place.offset;
    if (names.count(entries[i].name)) spans.emplace_back(entries[i].localOffset, end - 1);
  }
  return spans;
}

// A range header "bytes=A-B,C-D" as its pairs of numbers.
std::vector<std::pair<std::uint64_t, std::uint64_t>> RangesOf(const std::string& header) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  EXPECT_EQ(header.rfind("bytes=", 0), 0u) << header;
  std::istringstream in(header.substr(6));
  for (std::string item; std::getline(in, item, ',');) {
    unsigned long long first = 0, last = 0;
    EXPECT_EQ(std::sscanf(item.c_str(), "%llu-%llu", &first, &last), 2) << header;
    ranges.emplace_back(first, last);
  }
  return ranges;
}

struct ReuseCase {
  const char* name;
  const char* rules;  // the server's behaviour for the new package
  bool damageCache;   // a cached entry's bytes differ from what its directory says
  bool manifest;      // the source is signed: the result is checked against its hash
  bool reused;        // the package was built from the cache
  // Reused: the directory's and the ranges' requests; else all, the whole download's
  // included.
  std::size_t requests;
};

class EntryReuseTest : public DownloadTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(EntryReuseTest, FetchesOnlyWhatChangedOrTheWholePackage) {
  const ReuseCase& c = GetParam();
  std::string old = OldPackage();
  if (c.damageCache) {
    // Inside hr.dll's data: the directory still promises the old CRC.
    WriteFile(dir_ / "probe.zip", old);
    const auto span = SpansOf(dir_ / "probe.zip", {"bin/hr.dll"});
    old[span.front().first + 1000] = static_cast<char>(~old[span.front().first + 1000]);
  }
  WriteFile(settings_.updateFolder + "upd.0001.mod", old);
  const std::string published = NewPackage();
  const fs::path onServer = SourceRoot() / kVersion / "upd.0002.mod";
  WriteFile(onServer, published);
  HttpServer server(SourceRoot(), std::string(R"({"/5.2.1.0/upd.0002.mod": )") + c.rules + "}");
  service_.updateDomain = "localhost:" + std::to_string(server.port());
  client_->BuildSourceLocation(kVersion);
  if (c.manifest) {
    SourceManifest manifest;
    manifest.files.push_back(
        {"upd.0002.mod", static_cast<std::int64_t>(published.size()), Sha256Hex(published)});
    client_->RequireManifest(manifest);
  }

  client_->ExpectSize(static_cast<std::int64_t>(published.size()));
  ASSERT_TRUE(client_->DownloadFile("upd.0002.mod", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(settings_.updateFolder + "upd.0002.mod") == published);
  // Nothing of the work stays beside it.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(settings_.updateFolder))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"upd.0001.mod", "upd.0002.mod"}));

  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  if (!c.reused) {
    EXPECT_EQ(requests.size(), c.requests);
    if (requests.size() > 1) {
      // Ranges were asked for first; the last request is the whole download.
      EXPECT_EQ(requests.back().range, "");
    } else {
      // A server that ignores Range answered the first request with the whole package:
      // that was the download, and nothing came twice.
      EXPECT_NE(requests.front().range, "");
      EXPECT_EQ(server.BytesSent(), static_cast<std::int64_t>(published.size()));
    }
    return;
  }
  // The directory at the end, then only ranges inside the changed and new entries.
  const auto changed = SpansOf(onServer.string(), {"c/uj.txt", "reports/ber.rpt"});
  const auto kept = SpansOf(onServer.string(), {"bin/hr.dll", "help/hr.hlp"});
  std::set<std::pair<std::uint64_t, std::uint64_t>> ranges;  // a range asked again counts once
  for (std::size_t i = 1; i < requests.size(); ++i) {
    for (const auto& [first, last] : RangesOf(requests[i].range)) {
      ranges.emplace(first, last);
      for (const auto& [keptFirst, keptLast] : kept)
        EXPECT_TRUE(last < keptFirst || first > keptLast) << requests[i].range;
    }
  }
  // Several ranges go in one request where the server answers them so.
  EXPECT_EQ(requests.size(), c.requests);
  std::uint64_t asked = 0;
  for (const auto& [first, last] : ranges) asked += last - first + 1;
  std::uint64_t changedBytes = 0;
  for (const auto& [first, last] : changed) changedBytes += last - first + 1;
  EXPECT_EQ(asked, changedBytes);
  EXPECT_LT(server.BytesSent(), static_cast<std::int64_t>(published.size()) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, EntryReuseTest,
    ::testing::Values(
        ReuseCase{"SharedEntriesComeFromTheCache", "{}", false, false, true, 2},
        ReuseCase{"SignedSource", "{}", false, true, true, 2},
        // Several ranges answered with the first alone: the rest come one range a request.
        ReuseCase{"OneRangeARequest", R"({"oneRange": true})", false, false, true, 4},
        ReuseCase{"ServerWithoutRanges", R"({"noRange": true})", false, false, false, 1},
        // The tail, the changed entries' ranges, then the whole package.
        ReuseCase{"DamagedCacheFailsTheCrc", "{}", true, false, false, 3},
        ReuseCase{"DamagedCacheFailsTheHash", "{}", true, true, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The packages of one run, one after another through one client.
class RunReuseTest : public DownloadTest {
 protected:
  // Publishes `packages` (name, bytes) on a server with `rules` for each, and fetches them
  // in this order; the server's requests, and its bytes sent.
  std::pair<std::vector<LoggedRequest>, std::int64_t> FetchAll(
      const std::vector<std::pair<std::string, std::string>>& packages, const std::string& rules) {
    std::string behaviours = "{";
    for (const auto& [name, bytes] : packages) {
      WriteFile(SourceRoot() / kVersion / name, bytes);
      behaviours += std::string(behaviours.size() > 1 ? "," : "") + "\"/" + kVersion + "/" + name +
                    "\": " + rules;
    }
    HttpServer server(SourceRoot(), behaviours + "}");
    service_.updateDomain = "localhost:" + std::to_string(server.port());
    client_->BuildSourceLocation(kVersion);
    for (const auto& [name, bytes] : packages) {
      client_->ExpectSize(static_cast<std::int64_t>(bytes.size()));
      EXPECT_TRUE(client_->DownloadFile(name, settings_.updateFolder, true)) << name;
      EXPECT_TRUE(ReadFile(settings_.updateFolder + name) == bytes) << name;
    }
    return {server.Requests(), server.BytesSent()};
  }
};

TEST_F(RunReuseTest, ServerThatIgnoresRangeIsAskedOncePerPackage) {
  WriteFile(settings_.updateFolder + "upd.0001.mod", OldPackage());
  const std::vector<std::pair<std::string, std::string>> packages{
      {"upd.0002.mod", NewPackage()},
      {"upd.0003.mod", Package({{"bin/hr.dll", Random(200000, 1), kMonthAgo}})},
      {"upd.0004.mod", Package({{"x/masik.txt", Text(300, "más"), kNow}})}};
  const auto [requests, sent] = FetchAll(packages, R"({"noRange": true})");
  ASSERT_EQ(requests.size(), packages.size());
  // The first request asked for the tail and got the whole package; the server is asked
  // for no range after that.
  EXPECT_NE(requests[0].range, "");
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].range, "") << i;
  std::int64_t total = 0;
  for (const auto& [name, bytes] : packages) total += static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(sent, total);
}

TEST_F(RunReuseTest, PackageArrivedInTheRunGivesItsEntriesToTheNext) {
  // Nothing cached at the start: the first package comes whole, the second shares its
  // large entries and is built from it.
  const std::vector<std::pair<std::string, std::string>> packages{{"upd.0001.mod", OldPackage()},
                                                                  {"upd.0002.mod", NewPackage()}};
  const auto [requests, sent] = FetchAll(packages, "{}");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");  // an empty cache has nothing to give: no tail asked
  EXPECT_NE(requests[1].range, "");
  EXPECT_LT(sent,
            static_cast<std::int64_t>(packages[0].second.size() + packages[1].second.size() / 2));
}

TEST_F(RunReuseTest, PackageReplacedInTheRunIsNotTakenFromItsOldBytes) {
  // A cached package of the same name as a new one: the new one's bytes replace it (larger
  // than the old, so that the old entries' places lie inside it), and a later package that
  // shares only the old one's entries is fetched whole and right.
  WriteFile(settings_.updateFolder + "upd.0001.mod", OldPackage());
  const std::vector<std::pair<std::string, std::string>> packages{
      {"upd.0001.mod", Package({{"x/masik.bin", Random(600000, 9), kNow}})},
      {"upd.0002.mod", NewPackage()}};
  const auto [requests, sent] = FetchAll(packages, "{}");
  // Its tail, then the whole: no range of the new entries was asked from bytes that are
  // not there any more.
  std::vector<std::string> second;
  for (const auto& r : requests)
    if (r.path == "/" + kVersion + "/upd.0002.mod") second.push_back(r.range);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0], "");
  EXPECT_EQ(second[1], "");
}

}  // namespace
}  // namespace plq::test
