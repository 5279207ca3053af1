// Downloads through a bad link: retries within a call, resuming from the bytes kept, and a
// kept connection that stays clean. The bytes the server sent are counted by the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "transfer/net_error.h"
#include "transfer_fixture.h"
#include "trust/signing.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = "5.2.1.0";
constexpr std::int64_t kSize = 100000;

std::string Payload(std::int64_t size, unsigned seed) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

class ResumeTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    payload_ = Payload(kSize, 1);
    WriteFile(SourceRoot() / kVersion / "pkg.zip", payload_);
  }
  void StartServer(const std::string& rules) {
    server_ = std::make_unique<HttpServer>(SourceRoot(), R"({"/5.2.1.0/pkg.zip": )" + rules + "}");
    service_.updateDomain = "localhost:" + std::to_string(server_->port());
    client_->BuildSourceLocation(kVersion);
  }
  std::string Target() const { return settings_.updateFolder + "pkg.zip"; }
  std::string Partial() const { return Target() + ".plq-part"; }

  std::string payload_;
  std::unique_ptr<HttpServer> server_;
};

// A break, and what the download must make of it within one call.
struct BreakCase {
  const char* name;
  const char* rules;       // the server's answers to the package's requests, in turn
  bool whole;              // the package arrives
  std::int64_t bytesSent;  // all bodies together
  int retries;             // requests after the first
  std::int64_t keptAfter;  // bytes kept for a later call when it failed
};

class BreakTest : public ResumeTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsWholeOrRefusedAndFetchesOnlyWhatIsMissing) {
  const BreakCase& c = GetParam();
  service_.retryPauses = {std::chrono::seconds(0), std::chrono::seconds(0),
                          std::chrono::seconds(0)};
  client_->SetStallLimit(std::chrono::seconds(1));
  StartServer(c.rules);
  const bool arrived = client_->DownloadFile("pkg.zip", settings_.updateFolder, false);
  EXPECT_EQ(arrived, c.whole);
  if (c.whole) {
    EXPECT_TRUE(ReadFile(Target()) == payload_);
    EXPECT_FALSE(fs::exists(Partial()));
  } else {
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_EQ(fs::exists(Partial()) ? fs::file_size(Partial()) : 0u,
              static_cast<std::uintmax_t>(c.keptAfter));
  }
  EXPECT_EQ(server_->BytesSent(), c.bytesSent);
  EXPECT_EQ(server_->Requests().size(), static_cast<std::size_t>(c.retries + 1));
  // Without reporting, retries are not logged either.
  EXPECT_TRUE(host_.log.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakTest,
    ::testing::Values(
        BreakCase{"DroppedMidBody", R"([{"truncate": 30000}, {}])", true, kSize, 1, 0},
        BreakCase{"DroppedTwice", R"([{"truncate": 30000}, {"truncate": 30000}, {}])", true, kSize,
                  2, 0},
        BreakCase{"StalledMidBody", R"([{"stall": 40000}, {}])", true, kSize, 1, 0},
        BreakCase{"ServiceUnavailableThenOk", R"([{"status": 503}, {}])", true, kSize, 1, 0},
        BreakCase{"RangeIgnoredAfterTheBreak", R"([{"truncate": 30000}, {"noRange": true}])", true,
                  30000 + kSize, 1, 0},
        BreakCase{"NoVersionToResumeFrom", R"([{"truncate": 30000, "noValidator": true},
                                              {"noValidator": true}])",
                  true, 30000 + kSize, 1, 0},
        // Every try brings 1000 bytes more; they stay for the next call.
        BreakCase{"NeverWhole", R"({"truncate": 1000})", false, 4000, 3, 4000},
        BreakCase{"NotFoundIsNotRetried", R"({"status": 404})", false, 0, 0, 0},
        BreakCase{"ServerErrorEveryTime", R"({"status": 500})", false, 0, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResumeTest, RetriesAreLoggedOneLineEach) {
  service_.retryPauses = {std::chrono::seconds(0), std::chrono::seconds(0)};
  StartServer(R"([{"truncate": 30000}, {"status": 503}, {}])");
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(Target()) == payload_);
  const auto lines = host_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("E:   Hiba! Megszakadt letöltés (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("újra 0 mp múlva (1/2)..."), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("503"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(2/2)"), std::string::npos) << lines[1];
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=30000-");
  EXPECT_EQ(requests[2].range, "bytes=30000-");
}

TEST_F(ResumeTest, NextCallResumesAfterTheServerRestarted) {
  // The first server breaks off half-way and stops; the call fails and keeps what came.
  StartServer(R"({"truncate": 40000})");
  EXPECT_FALSE(client_->DownloadFile("pkg.zip", settings_.updateFolder, false));
  EXPECT_EQ(fs::file_size(Partial()), 40000u);
  server_.reset();

  // A new server over the same files (elsewhere: another port) gives only the rest.
  StartServer("{}");
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(Target()) == payload_);
  EXPECT_EQ(server_->BytesSent(), kSize - 40000);
  EXPECT_FALSE(fs::exists(Partial()));
  EXPECT_FALSE(fs::exists(Partial() + ".ver"));
}

TEST_F(ResumeTest, PartialOfAnOlderVersionIsDiscarded) {
  StartServer(R"([{"truncate": 40000}, {}])");
  EXPECT_FALSE(client_->DownloadFile("pkg.zip", settings_.updateFolder, false));
  EXPECT_EQ(fs::file_size(Partial()), 40000u);

  // The vendor publishes the package anew: If-Range no longer matches, the server sends it
  // whole and nothing of the old bytes stays in it.
  const std::string newer = Payload(kSize + 5, 2);
  WriteFile(SourceRoot() / kVersion / "pkg.zip", newer);
  fs::last_write_time(SourceRoot() / kVersion / "pkg.zip",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(Target()) == newer);
  EXPECT_EQ(server_->BytesSent(), 40000 + kSize + 5);
}

TEST_F(ResumeTest, ResumedResultThatFailsItsHashIsFetchedWhole) {
  StartServer(R"([{"truncate": 40000}, {}])");
  EXPECT_FALSE(client_->DownloadFile("pkg.zip", settings_.updateFolder, false));
  // A kept byte went wrong on the disk: the resumed file fails the signed hash, so it goes
  // and the package comes whole.
  {
    std::fstream part(Partial(), std::ios::binary | std::ios::in | std::ios::out);
    part.seekp(100);
    part.put(static_cast<char>(~payload_[100]));
  }
  SourceManifest manifest;
  manifest.files.push_back({"pkg.zip", kSize, Sha256Hex(payload_)});
  client_->RequireManifest(manifest);
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(Target()) == payload_);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].range, "bytes=40000-");
  EXPECT_EQ(requests[2].range, "");
  EXPECT_EQ(server_->BytesSent(), 40000 + (kSize - 40000) + kSize);
}

// A signed file that arrives from its first byte is checked by the digest of what arrived:
// one whose digest the manifest does not state is refused, and nothing of it stays.
TEST_F(ResumeTest, WholeSignedFileIsCheckedAsItArrives) {
  StartServer("{}");
  for (bool right : {false, true}) {
    SourceManifest manifest;
    manifest.files.push_back({"pkg.zip", kSize, Sha256Hex(right ? payload_ : payload_ + "x")});
    client_->RequireManifest(manifest);
    EXPECT_EQ(client_->DownloadFile("pkg.zip", settings_.updateFolder, false), right);
    EXPECT_EQ(fs::exists(Target()), right);
    EXPECT_FALSE(fs::exists(Partial()));
    if (right) {
      EXPECT_TRUE(ReadFile(Target()) == payload_);
    }
  }
}

// A package of many receive buffers, hashed beside the download: one byte changed anywhere
// (the first, one in the middle, the last) is refused as the manifest's digest is not the
// served bytes' one, and nothing of it stays; the bytes as signed are accepted.
TEST_F(ResumeTest, LargeSignedFileIsCheckedByEveryByteThatArrived) {
  const std::int64_t size = 3'000'000;
  const std::string signedBytes = Payload(size, 5);
  SourceManifest manifest;
  manifest.files.push_back({"big.zip", size, Sha256Hex(signedBytes)});
  StartServer("{}");
  for (const std::int64_t changed : {std::int64_t{0}, size / 2 + 7, size - 1, std::int64_t{-1}}) {
    SCOPED_TRACE(changed);
    std::string served = signedBytes;
    if (changed >= 0) served[changed] = static_cast<char>(~served[changed]);
    WriteFile(SourceRoot() / kVersion / "big.zip", served);
    client_->RequireManifest(manifest);
    const std::string target = settings_.updateFolder + "big.zip";
    EXPECT_EQ(client_->DownloadFile("big.zip", settings_.updateFolder, false), changed < 0);
    EXPECT_EQ(fs::exists(target), changed < 0);
    EXPECT_FALSE(fs::exists(target + ".plq-part"));
    if (changed < 0) {
      EXPECT_TRUE(ReadFile(target) == signedBytes);
    }
  }
}

TEST_F(ResumeTest, GaugeStartsFromTheResumedOffset) {
  const std::string big = Payload(4'000'000, 3);
  WriteFile(SourceRoot() / kVersion / "pkg.zip", big);
  StartServer(R"([{"truncate": 3000000}, {"rate": 4000000}])");
  EXPECT_FALSE(client_->DownloadFile("pkg.zip", settings_.updateFolder, false));
  client_->SetGaugeShare(0, 4'000'000);
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  ASSERT_FALSE(host_.gauge.empty());
  for (auto position : host_.gauge) EXPECT_GE(position, 3'000'000);
}

TEST_F(ResumeTest, BodyLongerThanItsDeclaredLengthLeavesTheNextPackageWhole) {
  // Content-Length 0 for a package of 351 bytes, sent anyway: the bytes must not become
  // the start of the next answer on a kept connection.
  WriteFile(SourceRoot() / kVersion / "small.zip", std::string(351, 's'));
  WriteFile(SourceRoot() / kVersion / "next.zip", std::string(500, 'n'));
  server_ = std::make_unique<HttpServer>(SourceRoot(), R"({"/5.2.1.0/small.zip": {"declare": 0}})");
  service_.updateDomain = "localhost:" + std::to_string(server_->port());
  client_->BuildSourceLocation(kVersion);
  client_->ExpectSize(351);
  client_->DownloadFile("small.zip", settings_.updateFolder, false);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client_->DownloadFile("next.zip", settings_.updateFolder, true)) << i;
    EXPECT_EQ(ReadFile(settings_.updateFolder + "next.zip"), std::string(500, 'n'));
  }
}

TEST_F(DownloadTest, FolderCopyContinuesWhereItStopped) {
  wizard_.useNet = false;
  wizard_.srcPath = SourceRoot().string();
  client_->BuildSourceLocation(kVersion);
  const std::string payload = Payload(1'000'000, 4);
  const fs::path source = SourceRoot() / kVersion / "pkg.zip";
  WriteFile(source, payload);
  const std::string part = settings_.updateFolder + "pkg.zip.plq-part";

  // The window closes at the first report of progress, after the first piece.
  host_.throwAtEvent = 2;
  EXPECT_THROW(client_->DownloadFile("pkg.zip", settings_.updateFolder, true), Error);
  host_.throwAtEvent = 0;
  ASSERT_TRUE(fs::exists(part));
  const auto kept = fs::file_size(part);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, payload.size());
  // The copy continues: the bytes kept are not read again (marked here, so that a copy
  // from the start would show).
  {
    std::fstream out(part, std::ios::binary | std::ios::in | std::ios::out);
    out.put('K');
  }
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  std::string expected = payload;
  expected[0] = 'K';
  EXPECT_TRUE(ReadFile(settings_.updateFolder + "pkg.zip") == expected);

  // A source changed since the break is copied whole.
  host_.throwAtEvent = host_.events + 2;
  EXPECT_THROW(client_->DownloadFile("pkg.zip", settings_.updateFolder, true), Error);
  host_.throwAtEvent = 0;
  ASSERT_TRUE(fs::exists(part));
  const std::string newer = Payload(1'000'000, 5);
  WriteFile(source, newer);
  fs::last_write_time(source, fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(settings_.updateFolder + "pkg.zip") == newer);
}

}  // namespace
}  // namespace plq::test
