// The download client over FTP, against pyftpdlib on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "transfer/net_error.h"
#include "transfer_fixture.h"
#include "trust/signing.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// Runs a private FTP server over the source root for each test and points the client at it. The
// login given to the server and the one in service_ must match; a test that wants a refusal
// changes only the client's side.
class FtpDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The version folder keeps its case on the FTP server.
    remote_ = SourceRoot() / "server" / "Kalvora" / "5.2.A";
    fs::create_directories(remote_);
    // The port is known only once the server has started, so the update domain is set after this.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{kSystemPython, ScriptPath("ftp_server.py"), SourceRoot().string(),
                                 "{portfile}", "plqftp", "s3cr3t7"});
    settings_.transferType = "ftp";
    service_.updateDomain = "localhost:" + std::to_string(server_->port());
    service_.ftpUserName = "plqftp";
    service_.ftpPassword = "s3cr3t7";
    client_->BuildSourceLocation("5.2.A");
  }

  fs::path remote_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(FtpDownloadTest, CatalogueAndBinaryPackageArriveByteExact) {
  // The expected address has "plq." before the configured domain and the version in lower case,
  // though the folder on disk is 5.2.A.
  EXPECT_EQ(client_->SourceLocation(),
            "ftp://plq.localhost:" + std::to_string(server_->port()) + "/5.2.a");
  MakeZip((remote_ / "update.mod").string(), "update.ini", "[v:1.0.0.0]\r\n");
  // Every byte value, line breaks and zeros among them: a text-mode transfer would alter it.
  std::string binary(300000, '\0');
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& c : binary) c = static_cast<char>(random() & 0xFF);
  // A CR LF pair, a lone LF and a lone CR at the very end, 300004 bytes in all: line-end
  // conversion would change the length or the content.
  binary += "\r\n\n\r";
  WriteFile(remote_ / "RegNum" / "pkg.zip", binary);
  WriteFile(remote_ / "second.zip", "2");
  fs::create_directories(settings_.updateFolder + "RegNum");

  CatalogueList lines;
  ASSERT_TRUE(client_->FetchCatalogue(lines));
  EXPECT_EQ(lines, CatalogueList{"[v:1.0.0.0]"});
  ASSERT_TRUE(client_->DownloadFile("RegNum\\pkg.zip", settings_.updateFolder, true));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "RegNum/pkg.zip"), binary);
  // A file of the version folder itself, fetched after one from RegNum by the same client: the
  // earlier subfolder must not affect where this one is looked for.
  ASSERT_TRUE(client_->DownloadFile("second.zip", settings_.updateFolder, true));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "second.zip"), "2");
}

TEST_F(FtpDownloadTest, MissingFileFailsCleanly) {
  // An older copy under the same name shows whether a failed download touches the existing file.
  WriteFile(settings_.updateFolder + "missing.zip", "older");
  try {
    client_->DownloadFile("missing.zip", settings_.updateFolder, true);
    FAIL() << "no error";
  } catch (const NetError& error) {
    EXPECT_EQ(error.CurlCode(), CURLE_REMOTE_FILE_NOT_FOUND) << error.what();
  }
  EXPECT_EQ(ReadFile(settings_.updateFolder + "missing.zip"), "older");
  const auto& lines = host_.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "E:" + client_->SourceLocation() + "missing.zip");
  // The reason: in Hungarian, with libcurl's own text kept.
  EXPECT_EQ(lines.back(),
            "E:A kért állomány nem található a kiszolgálón! (The file does not exist)");
  // Only the older copy is left, so the failed transfer put no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_.updateFolder), {}), 1);
}

TEST_F(FtpDownloadTest, WrongPasswordFailsWithoutShowingIt) {
  WriteFile(remote_ / "pkg.zip", "p");
  // Changed after BuildSourceLocation and without calling it again: the refusal expected below
  // depends on the client using the password as it stands at download time.
  service_.ftpPassword = "wrong00";
  try {
    client_->DownloadFile("pkg.zip", settings_.updateFolder, true);
    FAIL() << "no error";
  } catch (const NetError& error) {
    EXPECT_EQ(error.CurlCode(), CURLE_LOGIN_DENIED) << error.what();
    EXPECT_EQ(std::string(error.what()).find("wrong00"), std::string::npos);
  }
  // The password must be absent from the log lines as well as from the exception's text.
  for (const auto& line : host_.Lines()) EXPECT_EQ(line.find("wrong00"), std::string::npos);
  EXPECT_FALSE(fs::exists(settings_.updateFolder + "pkg.zip"));

  // The right password on the same client works again.
  service_.ftpPassword = "s3cr3t7";
  EXPECT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
}

// A transfer broken half-way (the window closed) keeps its bytes; the next call asks the
// server for the rest only (REST), unless the file changed on the server meanwhile.
class FtpResumeTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    remote_ = SourceRoot() / "server" / "Kalvora" / "5.2.A";
    fs::create_directories(remote_);
    payload_ = std::string(400000, '\0');
    std::mt19937 random(9);
    for (char& c : payload_) c = static_cast<char>(random() & 0xFF);
    WriteFile(remote_ / "pkg.zip", payload_);
    // 250 kB a second: the break after a few of the window's events falls inside the body.
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        kSystemPython, ScriptPath("ftp_server.py"), SourceRoot().string(), "{portfile}", "plqftp",
        "s3cr3t7", "250000", (commands_.path() / "commands.log").string()});
    settings_.transferType = "ftp";
    service_.updateDomain = "localhost:" + std::to_string(server_->port());
    service_.ftpUserName = "plqftp";
    service_.ftpPassword = "s3cr3t7";
    client_->BuildSourceLocation("5.2.A");
  }
  // Breaks the first transfer of pkg.zip; returns the bytes kept.
  std::uintmax_t Break() {
    host_.throwAtEvent = 3;
    EXPECT_THROW(client_->DownloadFile("pkg.zip", settings_.updateFolder, true), Error);
    host_.throwAtEvent = 0;
    const std::string part = settings_.updateFolder + "pkg.zip.plq-part";
    EXPECT_TRUE(fs::exists(part));
    return fs::exists(part) ? fs::file_size(part) : 0;
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(commands_.path() / "commands.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path remote_;
  std::string payload_;
  TempDir commands_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(FtpResumeTest, NextCallAsksOnlyForTheRest) {
  const std::uintmax_t kept = Break();
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, payload_.size());
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(settings_.updateFolder + "pkg.zip") == payload_);
  EXPECT_FALSE(fs::exists(settings_.updateFolder + "pkg.zip.plq-part"));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"RETR pkg.zip", "REST " + std::to_string(kept),
                                                  "RETR pkg.zip"}));
}

TEST_F(FtpResumeTest, FileChangedOnTheServerIsFetchedWhole) {
  const std::uintmax_t kept = Break();
  ASSERT_GT(kept, 0u);
  std::string newer = payload_;
  newer[0] = static_cast<char>(~newer[0]);
  WriteFile(remote_ / "pkg.zip", newer);
  fs::last_write_time(remote_ / "pkg.zip",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(settings_.updateFolder + "pkg.zip") == newer);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1], "REST " + std::to_string(kept));
  EXPECT_EQ(commands[3], "RETR pkg.zip");
}

// A signed file over FTP is checked by the digest of what arrived when it came whole, and
// by reading it once it is whole again after a resume; a digest the manifest does not state
// leaves nothing.
TEST_F(FtpResumeTest, SignedFileIsCheckedWholeAndResumed) {
  const std::string target = settings_.updateFolder + "pkg.zip";
  const auto manifest = [&](bool right) {
    SourceManifest m;
    m.files.push_back({"pkg.zip", static_cast<std::int64_t>(payload_.size()),
                       Sha256Hex(right ? payload_ : payload_ + "x")});
    return m;
  };
  ASSERT_GT(Break(), 0u);
  client_->RequireManifest(manifest(true));
  ASSERT_TRUE(client_->DownloadFile("pkg.zip", settings_.updateFolder, true));
  EXPECT_TRUE(ReadFile(target) == payload_);
  for (bool right : {false, true}) {
    fs::remove(target);
    client_->RequireManifest(manifest(right));
    EXPECT_EQ(client_->DownloadFile("pkg.zip", settings_.updateFolder, false), right);
    EXPECT_EQ(fs::exists(target), right);
    EXPECT_FALSE(fs::exists(target + ".plq-part"));
  }
}

}  // namespace
}  // namespace plq::test
