// The download client over HTTP and a folder, against a real HTTP server on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "transfer/net_error.h"
#include "transfer/transfer_bounds.h"
#include "transfer_fixture.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = "5.2.1.0";

// Every file in `folder`, by name: a failed transfer must leave no temporary file behind.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class HttpDownloadTest : public DownloadTest {
 protected:
  // Starts the server over the source root and points the client at it.
  void StartServer(const std::string& behaviours = "{}", const std::string& version = kVersion) {
    server_ = std::make_unique<HttpServer>(SourceRoot(), behaviours);
    service_.updateDomain = "localhost:" + std::to_string(server_->port());
    client_->BuildSourceLocation(version);
  }
  std::string Base() const { return "http://plq.localhost:" + std::to_string(server_->port()); }

  std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpDownloadTest, CatalogueAndPackageArrive) {
  // The catalogue is Windows-1250 on the server: "é" is byte E9.
  MakeZip(SourceRoot() / kVersion / "update.mod", "update.ini", "[v:1.4.0.0]\r\n<Modul\xE9>\r\n");
  WriteFile(SourceRoot() / kVersion / "modul1.zip", std::string(100000, 'x') + "end");
  StartServer();
  EXPECT_EQ(client_->SourceLocation(), Base() + "/5.2.1.0/");

  CatalogueList lines{"stale line"};
  ASSERT_TRUE(client_->FetchCatalogue(lines));
  EXPECT_EQ(lines, (CatalogueList{"[v:1.4.0.0]", "<Modul\u00e9>"}));
  EXPECT_TRUE(fs::exists(settings_.stagingFolder + "update.mod"));

  ASSERT_TRUE(client_->DownloadFile("modul1.zip", settings_.updateFolder, true));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "modul1.zip"), std::string(100000, 'x') + "end");
  EXPECT_EQ(FilesIn(settings_.updateFolder),
            (std::vector<std::string>{"modul1.zip", "update.ini"}));
  EXPECT_EQ(host_.Lines().front(), "I: - update.ini");
  EXPECT_GT(host_.events, 0);

  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.accept, "text/html, */*");
  }
}

TEST_F(HttpDownloadTest, CaseAndFoldersOfTheAddress) {
  const std::string version = "5.2.A";
  // The server holds lower-case names; "É" reaches it unchanged.
  WriteFile(SourceRoot() / "5.2.a" / "regnum" / "csomag\u00c9.zip", "payload");
  StartServer("{}", version);
  fs::create_directories(settings_.stagingFolder + "RegNum");

  ASSERT_TRUE(client_->DownloadFile("RegNum\\Csomag\u00c9.ZIP", settings_.stagingFolder, true));
  EXPECT_EQ(ReadFile(settings_.stagingFolder + "RegNum/Csomag\u00c9.ZIP"), "payload");
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].path, "/5.2.a/regnum/csomag\u00c9.zip");
}

// A request that fails: the answer, and what the client must make of it.
struct FailureCase {
  const char* name;
  const char* rule;  // the server's behaviour for the package
  long status;       // 0: not checked
  int curlCode;
  bool keepsPart;  // what arrived stays for the next attempt to resume
};

class HttpFailureTest : public HttpDownloadTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpFailureTest, ReportsAndKeepsTheOlderFile) {
  const auto& c = GetParam();
  WriteFile(SourceRoot() / kVersion / "regnum" / "pkg.zip", std::string(50000, 'n'));
  StartServer(std::string(R"({"/5.2.1.0/regnum/pkg.zip": )") + c.rule + "}");
  client_->SetStallLimit(std::chrono::seconds(1));
  fs::create_directories(settings_.updateFolder + "RegNum");
  WriteFile(settings_.updateFolder + "RegNum/pkg.zip", "older copy");

  std::string reason;
  try {
    client_->DownloadFile("RegNum\\pkg.zip", settings_.updateFolder, true);
    FAIL() << "no error";
  } catch (const NetError& error) {
    reason = error.what();
    if (c.status) {
      EXPECT_EQ(error.Status(), c.status);
    }
    EXPECT_EQ(error.CurlCode(), c.curlCode) << error.what();
  }
  // The failure block ends with its reason.
  EXPECT_EQ(host_.Lines(),
            (std::vector<std::string>{"E:", "E*:Hiba! Sikertelen letöltés!",
                                      "E:" + Base() + "/5.2.1.0/RegNum/pkg.zip", "E:" + reason}));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "RegNum/pkg.zip"), "older copy");
  std::vector<std::string> left{"RegNum/pkg.zip"};
  if (c.keepsPart)
    left.insert(left.end(), {"RegNum/pkg.zip.plq-part", "RegNum/pkg.zip.plq-part.ver"});
  EXPECT_EQ(FilesIn(settings_.updateFolder), left);

  // Without reporting: false, and not a line more.
  host_.log.Clear();
  EXPECT_FALSE(client_->DownloadFile("RegNum\\pkg.zip", settings_.updateFolder, false));
  EXPECT_TRUE(host_.log.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", R"({"status": 404})", 404, CURLE_HTTP_RETURNED_ERROR, false},
        FailureCase{"Redirect", R"({"status": 301, "location": "/elsewhere"})", 301, CURLE_OK,
                    false},
        FailureCase{"CutShort", R"({"truncate": 1000})", 200, CURLE_PARTIAL_FILE, true},
        FailureCase{"Stalled", R"({"stall": 1000})", 200, CURLE_OPERATION_TIMEDOUT, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A body beyond its bound, announced in Content-Length or sent without end: refused with the
// bound's reason, and nothing stays. The bytes the server managed to hand over before the
// client went are measured: no more than the bound and what the sockets buffer between them.
struct FloodCase {
  const char* name;
  std::int64_t announced;  // Content-Length; 0: none, the body never ends
};

class HttpFloodTest : public HttpDownloadTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(HttpFloodTest, StopsAtTheBound) {
  constexpr std::int64_t kBound = 1 << 20;
  StartServer(R"({"/5.2.1.0/big.zip": {"flood": )" + std::to_string(GetParam().announced) + "}}");
  client_->SetSizeBound(kBound);
  try {
    client_->DownloadFile("big.zip", settings_.updateFolder, true);
    FAIL() << "no error";
  } catch (const BodyTooLong& e) {
    EXPECT_EQ(host_.Lines().back(), std::string("E:") + e.what());
  }
  EXPECT_EQ(host_.Lines().back(), "E:Az állomány hosszabb a vártnál (legfeljebb 1048576 byte)!");
  EXPECT_TRUE(FilesIn(settings_.updateFolder).empty());
  EXPECT_LT(server_->FloodBytesSent("/5.2.1.0/big.zip"), kBound + (32 << 20));
}

INSTANTIATE_TEST_SUITE_P(Bodies, HttpFloodTest,
                         ::testing::Values(FloodCase{"Announced", 1ll << 34},
                                           FloodCase{"Endless", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpDownloadTest, TricklingServerMeetsTheDeadline) {
  // 100 bytes at 10 a second would take 10 s; this test's rate allows 1 s for them.
  WriteFile(SourceRoot() / kVersion / "slow.zip", std::string(100, 's'));
  StartServer(R"({"/5.2.1.0/slow.zip": {"rate": 10}})");
  service_.minTransferRate = 1000;
  service_.transferAllowance = 1;
  client_->SetSizeBound(100);
  EXPECT_THROW(client_->DownloadFile("slow.zip", settings_.updateFolder, true), DeadlinePassed);
  EXPECT_EQ(host_.Lines().back(),
            "E:A letöltés túllépte a megengedett időt (1 másodperc, legalább 1000 byte/s "
            "átlagsebesség mellett)!");
  // No file under its name; what arrived waits, within its bound, for the next attempt.
  EXPECT_FALSE(fs::exists(settings_.updateFolder + "slow.zip"));
  for (const auto& name : FilesIn(settings_.updateFolder))
    EXPECT_LE(fs::file_size(settings_.updateFolder + name), 100u) << name;
}

TEST_F(HttpDownloadTest, CutShortLeavesOnlyThePartToResume) {
  WriteFile(SourceRoot() / kVersion / "new.zip", std::string(50000, 'n'));
  StartServer(R"({"/5.2.1.0/new.zip": {"truncate": 1000}})");
  EXPECT_FALSE(client_->DownloadFile("new.zip", settings_.updateFolder, false));
  EXPECT_EQ(FilesIn(settings_.updateFolder),
            (std::vector<std::string>{"new.zip.plq-part", "new.zip.plq-part.ver"}));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "new.zip.plq-part"), std::string(1000, 'n'));
}

TEST_F(HttpDownloadTest, BodyBeyondItsLengthLeavesTheNextDownloadWhole) {
  // The bytes beyond the first body look like the answer to the next request; read on the
  // same connection they would become the next package.
  WriteFile(SourceRoot() / kVersion / "long.zip", std::string(300, 'l'));
  WriteFile(SourceRoot() / kVersion / "good.zip", std::string(500, 'g'));
  StartServer(
      R"({"/5.2.1.0/long.zip": {"excess": "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nEVIL"}})");
  ASSERT_TRUE(client_->DownloadFile("long.zip", settings_.updateFolder, false));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "long.zip"), std::string(300, 'l'));
  ASSERT_TRUE(client_->DownloadFile("good.zip", settings_.updateFolder, false));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "good.zip"), std::string(500, 'g'));
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(HttpDownloadTest, ErrorOfTheWindowStopsTheTransferUnchanged) {
  WriteFile(SourceRoot() / kVersion / "big.zip", std::string(3'000'000, 'b'));
  StartServer();
  host_.throwAtEvent = 2;  // the first call comes before the transfer, the second inside it
  try {
    client_->DownloadFile("big.zip", settings_.updateFolder, true);
    FAIL() << "no error";
  } catch (const NetError&) {
    FAIL() << "the window's error became a network error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "window closed");
  }
  EXPECT_TRUE(FilesIn(settings_.updateFolder).empty());
}

TEST_F(HttpDownloadTest, CookiesGoWithLaterRequests) {
  WriteFile(SourceRoot() / kVersion / "a.zip", "a");
  WriteFile(SourceRoot() / kVersion / "b.zip", "b");
  StartServer(R"({"/5.2.1.0/a.zip": {"setCookie": "plqsession=42"}})");
  ASSERT_TRUE(client_->DownloadFile("a.zip", settings_.updateFolder, true));
  ASSERT_TRUE(client_->DownloadFile("b.zip", settings_.updateFolder, true));
  // Closing the connections keeps the cookies: they last as long as the program.
  client_->CloseConnections();
  ASSERT_TRUE(client_->DownloadFile("a.zip", settings_.updateFolder, true));

  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].cookie, "");
  EXPECT_EQ(requests[1].cookie, "plqsession=42");
  EXPECT_EQ(requests[2].cookie, "plqsession=42");
}

TEST_F(HttpDownloadTest, MissingCatalogueEndsTheRun) {
  StartServer();
  CatalogueList lines{"stale"};
  EXPECT_THROW(client_->FetchCatalogue(lines), SilentAbort);
  EXPECT_TRUE(lines.empty());
  const auto log = host_.Lines();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "I: - update.ini");
  EXPECT_EQ(log[1], "I:");
  EXPECT_EQ(log[2], "E*:Nem található frissítés (v:5.2.1.0)!");
  EXPECT_EQ(log[3], "E:" + Base() + "/5.2.1.0/");
  EXPECT_NE(log[4].find("404"), std::string::npos) << log[4];
  EXPECT_EQ(log[5], "I:");
}

TEST_F(HttpDownloadTest, ArchiveWithoutCatalogueGivesNoLines) {
  MakeZip(SourceRoot() / kVersion / "update.mod", "other.txt", "x");
  WriteFile(settings_.updateFolder + "update.ini", "old catalogue");
  StartServer();
  CatalogueList lines{"stale"};
  EXPECT_FALSE(client_->FetchCatalogue(lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(fs::exists(settings_.updateFolder + "update.ini"));
}

TEST_F(HttpDownloadTest, NameOutsideTheTargetIsRefused) {
  WriteFile(SourceRoot() / "escape.zip", "x");
  StartServer();
  EXPECT_FALSE(client_->DownloadFile("..\\escape.zip", settings_.updateFolder, false));
  EXPECT_FALSE(fs::exists(settings_.updaterFolder + "escape.zip"));
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HttpDownloadTest, GaugeStaysWithinTheModulesShare) {
  WriteFile(SourceRoot() / kVersion / "big.zip", std::string(3'000'000, 'b'));
  StartServer();
  client_->SetGaugeShare(1000, 500);
  ASSERT_TRUE(client_->DownloadFile("big.zip", settings_.updateFolder, true));
  ASSERT_FALSE(host_.gauge.empty());
  for (auto position : host_.gauge) {
    EXPECT_GE(position, 1000);
    EXPECT_LE(position, 1500);
  }
  // The share applies to one call only.
  host_.gauge.clear();
  ASSERT_TRUE(client_->DownloadFile("big.zip", settings_.updateFolder, true));
  EXPECT_TRUE(host_.gauge.empty());
}

// The folder source.
class FolderDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    wizard_.useNet = false;
    wizard_.srcPath = (SourceRoot() / "Src").string();  // no trailing separator
    version_ = (SourceRoot() / "Src" / "5.2.A").string();
    client_->BuildSourceLocation("5.2.A");
  }
  std::string version_;
};

TEST_F(FolderDownloadTest, ArchivePreferredOverPlainCatalogue) {
  EXPECT_EQ(client_->SourceLocation(), version_ + "/");
  MakeZip(version_ + "/update.mod", "update.ini", "from archive\r\n");
  WriteFile(version_ + "/update.ini", "plain\r\n");
  CatalogueList lines;
  ASSERT_TRUE(client_->FetchCatalogue(lines));
  EXPECT_EQ(lines, CatalogueList{"from archive"});
}

TEST_F(FolderDownloadTest, PlainCatalogueWithoutArchive) {
  WriteFile(version_ + "/update.ini", "plain\r\nsecond");
  CatalogueList lines;
  ASSERT_TRUE(client_->FetchCatalogue(lines));
  EXPECT_EQ(lines, (CatalogueList{"plain", "second"}));
  EXPECT_FALSE(fs::exists(settings_.stagingFolder + "update.mod"));
}

TEST_F(FolderDownloadTest, NeitherCatalogueEndsTheRun) {
  CatalogueList lines;
  EXPECT_THROW(client_->FetchCatalogue(lines), SilentAbort);
  const auto log = host_.Lines();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2], "E*:Nem található frissítés (v:5.2.A)!");
  EXPECT_EQ(log[3], "E:" + version_ + "/");
}

TEST_F(FolderDownloadTest, SubFolderNameAndFailedCopy) {
  WriteFile(version_ + "/RegNum/r1.zip", "reg");
  fs::create_directories(settings_.stagingFolder + "RegNum");
  ASSERT_TRUE(client_->DownloadFile("RegNum\\r1.zip", settings_.stagingFolder, true));
  EXPECT_EQ(ReadFile(settings_.stagingFolder + "RegNum/r1.zip"), "reg");

  // A failed copy deletes the older target first and leaves no file; the report names the
  // source as given.
  WriteFile(settings_.updateFolder + "gone.zip", "older");
  EXPECT_THROW(client_->DownloadFile("gone.zip", settings_.updateFolder, true), OsError);
  EXPECT_FALSE(fs::exists(settings_.updateFolder + "gone.zip"));
  const auto& lines = host_.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "E:" + version_ + "/gone.zip");
  EXPECT_NE(lines.back().find("No such file or directory"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace plq::test
