// An update server over HTTPS: the client verifies its certificate against the configured CA
// (or the system's) and its host name, and a server it cannot trust delivers nothing.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "transfer/net_error.h"
#include "transfer_fixture.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = "5.2.1.0";

// A CA that issued the server's certificate (for plq.localhost), and another one that did not.
struct Authorities {
  TempDir issuing, other;
  TestCertificates server =
      MakeTestCertificates(issuing.path(), "plq-update-ca", "DNS:plq.localhost,DNS:localhost");
  TestCertificates stranger = MakeTestCertificates(other.path(), "plq-other-ca", "DNS:localhost");
};

const Authorities& Certificates() {
  static const Authorities authorities;
  return authorities;
}

struct HttpsCase {
  const char* name;
  std::string (*caFile)();  // the configured UpdateCaFile
  bool arrives;
};

class HttpsTest : public DownloadTest, public ::testing::WithParamInterface<HttpsCase> {};

TEST_P(HttpsTest, TrustsOnlyAVerifiedServer) {
  const HttpsCase& c = GetParam();
  WriteFile(SourceRoot() / kVersion / "upd.0001.mod", "package bytes");
  HttpServer server(SourceRoot(), "{}", &Certificates().server);
  service_.updateDomain = "https://localhost:" + std::to_string(server.port());
  service_.updateCaFile = c.caFile();
  client_->BuildSourceLocation(kVersion);
  EXPECT_EQ(client_->SourceLocation(),
            "https://plq.localhost:" + std::to_string(server.port()) + "/5.2.1.0/");

  const std::string target = settings_.updateFolder + "upd.0001.mod";
  if (c.arrives) {
    ASSERT_TRUE(client_->DownloadFile("upd.0001.mod", settings_.updateFolder, true));
    EXPECT_EQ(ReadFile(target), "package bytes");
    EXPECT_EQ(server.Requests().size(), 1u);
  } else {
    try {
      client_->DownloadFile("upd.0001.mod", settings_.updateFolder, true);
      ADD_FAILURE() << "an untrusted server delivered the file";
    } catch (const NetError& e) {
      EXPECT_EQ(e.CurlCode(), CURLE_PEER_FAILED_VERIFICATION) << e.what();
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(server.Requests().empty());  // no request passed the handshake
    const auto lines = host_.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E*:Hiba! Sikertelen letöltés!"), lines.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HttpsTest,
    ::testing::Values(
        HttpsCase{"TestCaConfigured", [] { return Certificates().server.caFile.string(); }, true},
        HttpsCase{"SystemCasOnly", [] { return std::string(); }, false},
        HttpsCase{"AnotherCa", [] { return Certificates().stranger.caFile.string(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
