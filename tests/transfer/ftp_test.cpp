// The download client over FTP, against pyftpdlib on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <random>

#include "transfer/net_error.h"
#include "transfer_fixture.h"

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

}  // namespace
}  // namespace plq::test
