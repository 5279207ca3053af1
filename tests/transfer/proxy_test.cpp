// The proxy: loading, applying, testing and storing its settings, against tinyproxy and a
// stub that asks with a true 407, on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/data_protection.h"
#include "platform/registry_store.h"
#include "transfer/net_error.h"
#include "transfer/proxy_settings.h"
#include "transfer_fixture.h"

namespace plq::test {
namespace {

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 here, which asks the kernel to pick a free one at bind; getsockname then
  // reads back which one it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The kernel fills in the port in network byte order, so without ntohs a little-endian machine
  // would return another number.
  return ntohs(address.sin_port);
}

class MemorySink : public TransferSink {
 public:
  // Appends instead of assigning, so a body handed over in several pieces ends up whole in bytes.
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

// tinyproxy ("user" / "pass") in front of the HTTP test server.
class TinyproxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // libcurl takes a proxy from http_proxy when none is set, so a value left over from the
    // developer's shell could change the route of these requests.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    WriteFile(web_.path() / "5.2" / "pkg.zip", "package bytes");
    WriteFile(web_.path() / "index.html", "<html></html>");
    // /home redirects to the index.html written above and /dead answers 404; the proxy check tests
    // rely on both paths.
    http_ = std::make_unique<HttpServer>(web_.path(),
                                         R"({"/home": {"status": 301, "location": "/index.html"},
                        "/dead": {"status": 404}})");
    proxy_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{kSystemPython, ScriptPath("run_tinyproxy.py"), "{portfile}",
                                 work_.path().string(), "user", "pass"});
  }
  // Gives the address of the web server itself. The proxy is passed separately through Proxy(), so
  // a test can break either one alone.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_->port()) + path;
  }
  ProxyParams Proxy(const std::string& user, const std::string& password, bool basic) const {
    return ProxyParams{"127.0.0.1", proxy_->port(), user, password, basic};
  }

  // Members are destroyed in reverse order, so both servers go before the folders they were given.
  // Keep the folders declared first.
  TempDir web_, work_;
  TestHost host_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<ServerProcess> proxy_;
};

// One login attempt at the proxy; a status other than 0 is what the thrown NetError must report.
struct AuthCase {
  const char* name;
  const char* user;
  const char* password;
  bool basicAuth;
  long status;  // 0: the file arrives
};

class TinyproxyAuthTest : public TinyproxyTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(TinyproxyAuthTest, CredentialsDecide) {
  const auto& c = GetParam();
  HttpClient client;
  client.proxy = Proxy(c.user, c.password, c.basicAuth);
  MemorySink sink;
  if (c.status == 0) {
    client.Get(Url("/5.2/pkg.zip"), sink);
    EXPECT_EQ(sink.bytes, "package bytes");
    ASSERT_EQ(http_->Requests().size(), 1u);  // it went through the proxy to the server
  } else {
    // A plain try block instead of EXPECT_THROW, because the status inside the error has to be
    // compared too.
    try {
      client.Get(Url("/5.2/pkg.zip"), sink);
      FAIL() << "no error";
    } catch (const NetError& error) {
      EXPECT_EQ(error.Status(), c.status) << error.what();
    }
    // The web server saw nothing, so the 401 or 407 came from the proxy itself and no request
    // slipped past it.
    EXPECT_TRUE(http_->Requests().empty());
  }
}

// The Basic cases send the credentials with the first request, the Asked ones only after the proxy
// has demanded them; right or wrong, both ways must end alike. None has nothing to answer the
// demand with, so the 407 itself becomes the error.
INSTANTIATE_TEST_SUITE_P(
    Credentials, TinyproxyAuthTest,
    ::testing::Values(AuthCase{"BasicRight", "user", "pass", true, 0},
                      AuthCase{"AskedRight", "user", "pass", false, 0},
                      // bookworm's tinyproxy refuses wrong credentials with 401, not 407
                      AuthCase{"BasicWrong", "user", "bad", true, 401},
                      AuthCase{"AskedWrong", "user", "bad", false, 401},
                      AuthCase{"None", "", "", false, 407}),
    [](const auto& info) { return std::string(info.param.name); });

// The web server is up and would answer a direct request, so a connect error here also shows that
// the client does not fall back to going around a dead proxy.
TEST_F(TinyproxyTest, ClosedProxyPortFailsAtOnce) {
  HttpClient client;
  client.proxy = ProxyParams{"127.0.0.1", ClosedPort(), "user", "pass", true};
  MemorySink sink;
  try {
    client.Get(Url("/5.2/pkg.zip"), sink);
    FAIL() << "no error";
  } catch (const NetError& error) {
    EXPECT_EQ(error.CurlCode(), CURLE_COULDNT_CONNECT) << error.what();
  }
}

TEST_F(TinyproxyTest, CheckPassesThroughARedirectingHomePage) {
  EXPECT_NO_THROW(CheckProxyConnection(Proxy("user", "pass", true), Url("/home"), host_));
  const auto requests = http_->Requests();
  // The first request is the HEAD for /home, answered with 301, and the second follows it to
  // /index.html. ASSERT stops the test here, since the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].path, "/index.html");
  EXPECT_GT(host_.events, 0);  // the window was let to breathe while it waited
}

// Each call breaks one thing: the page answers 404, the target port is closed behind a working
// proxy, the password is wrong, or the proxy port is closed. The last two use /home, which passes
// with a good proxy, so the proxy alone can be the cause.
TEST_F(TinyproxyTest, CheckFailsOnADeadHomePageOrABadProxy) {
  EXPECT_THROW(CheckProxyConnection(Proxy("user", "pass", true), Url("/dead"), host_), NetError);
  EXPECT_THROW(
      CheckProxyConnection(Proxy("user", "pass", true),
                           "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", host_),
      NetError);
  EXPECT_THROW(CheckProxyConnection(Proxy("user", "bad", true), Url("/home"), host_), NetError);
  EXPECT_THROW(CheckProxyConnection(ProxyParams{"127.0.0.1", ClosedPort(), "", "", false},
                                    Url("/home"), host_),
               NetError);
}

// The stub proxy that asks with a true 407 and answers requests itself.
class AskingProxyTest : public DownloadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The override hides the base version, so it has to be called by hand; the test below uses the
    // client, settings and wizard fields that come from DownloadTest.
    DownloadTest::SetUp();
    proxy_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{kSystemPython, ScriptPath("auth_proxy.py"), "{portfile}",
                                 state_ / "proxy.log", "user", "pass"});
  }
  // Keeps the first four characters of each log line, which leaves "none" or "auth" for a request
  // without or with credentials. A log that does not exist yet gives an empty list.
  std::vector<std::string> ProxyLog() const {
    std::vector<std::string> lines;
    std::ifstream in(state_ / "proxy.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, 4));
    return lines;
  }
  TempDir state_;
  std::unique_ptr<ServerProcess> proxy_;
};

TEST_P(AskingProxyTest, DownloadsGoThroughThePagesProxy) {
  const bool basicAuth = GetParam();
  // Nothing listens at the update address, so the file can arrive only if the proxy answers in its
  // place. The "proxied:" prefix and the full address in the body confirm that it did.
  service_.updateDomain = "localhost:" + std::to_string(ClosedPort());
  client_->BuildSourceLocation("5.2");
  wizard_.proxy = ProxyFields{true, "127.0.0.1", proxy_->port(), "user", "pass", basicAuth};

  ASSERT_TRUE(client_->DownloadFile("a.zip", settings_.updateFolder, true));
  EXPECT_EQ(ReadFile(settings_.updateFolder + "a.zip"),
            "proxied:" + client_->SourceLocation() + "a.zip");
  // With the switch on the credentials go with the first request; off, only when asked.
  const std::vector<std::string> expected =
      basicAuth ? std::vector<std::string>{"auth"} : std::vector<std::string>{"none", "auth"};
  EXPECT_EQ(ProxyLog(), expected);

  // The page's fields are applied before each request: unchecked, requests go direct.
  wizard_.proxy.enabled = false;
  // With the last argument false the failure comes back as a return value. The direct request
  // meets the closed port, and the unchanged length of the proxy's log shows that the proxy was
  // not asked again.
  EXPECT_FALSE(client_->DownloadFile("a.zip", settings_.updateFolder, false));
  EXPECT_EQ(ProxyLog().size(), basicAuth ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(BasicSwitch, AskingProxyTest, ::testing::Bool());

// Loading and storing, in a registry store of the test's own.
class ProxyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before the store is opened, so that the store lands in the temporary folder
    // and not in the machine's real settings.
    setenv("PLQ_REGISTRY_DIR", registry_.path().c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    store_ = OpenMachineRegistryStore();
    protection_ = MachineDataProtection(registry_.path().string());
  }
  // Environment variables belong to the whole process, so whatever a case sets would carry over
  // into the tests that run after it.
  void TearDown() override {
    unsetenv("PLQ_REGISTRY_DIR");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
  }
  TempDir registry_;
  std::unique_ptr<RegistryStore> store_;
  std::unique_ptr<DataProtection> protection_;
};

// What the system and the store offer before loading, and the fields that must come out of it.
struct LoadCase {
  const char* name;
  const char* lowerEnv;  // http_proxy; null: unset
  const char* upperEnv;  // HTTP_PROXY
  // Stored values written before loading: "ProxyEnabled" (-1: none), whether the port and
  // the switch are stored.
  int storedEnabled;
  bool storedPort;
  bool storedSwitch;
  ProxyFields expected;
};

class LoadProxyTest : public ProxyStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadProxyTest, SystemThenStoredValues) {
  const auto& c = GetParam();
  if (c.lowerEnv) setenv("http_proxy", c.lowerEnv, 1);
  if (c.upperEnv) setenv("HTTP_PROXY", c.upperEnv, 1);
  // Server, user name and password are written even when ProxyEnabled is 0, so the StoredOffWins
  // case can show that they are then left unread.
  if (c.storedEnabled >= 0) {
    auto key = store_->OpenKey(kUpdaterKey, true);
    key->WriteInteger("ProxyEnabled", static_cast<std::uint32_t>(c.storedEnabled));
    key->WriteString("ProxyServer", "stored.proxy");
    if (c.storedPort) key->WriteInteger("ProxyPort", 8080);
    key->WriteString("ProxyUserName", "kata");
    key->WriteString("ProxyPassword", protection_->Protect("titok"));
    // The value name must match the loader's letter for letter: StoredOnWins gets its basicAuth
    // true from this value alone.
    if (c.storedSwitch) key->WriteInteger("Authentitication", 1);
  }
  const ProxyFields fields = LoadProxySettings(*store_, *protection_);
  EXPECT_EQ(fields.enabled, c.expected.enabled);
  EXPECT_EQ(fields.server, c.expected.server);
  EXPECT_EQ(fields.port, c.expected.port);
  EXPECT_EQ(fields.userName, c.expected.userName);
  EXPECT_EQ(fields.password, c.expected.password);
  EXPECT_EQ(fields.basicAuth, c.expected.basicAuth);
}

// The environment gives the first values and the store may then override them. EnvFull drops the
// scheme, the credentials and the slash, leaving sys.proxy and 3128; without a port the result is
// 0, and an empty variable counts as unset. A stored 0 only switches the proxy off and keeps the
// system's server and port. In StopsAtMissingPort the stored server replaces sys.proxy, but port
// 3128 stays and the stored user, password and switch are not reached.
INSTANTIATE_TEST_SUITE_P(
    Sources, LoadProxyTest,
    ::testing::Values(
        LoadCase{"Nothing", nullptr, nullptr, -1, false, false, {}},
        LoadCase{"EnvFull",
                 "http://ann:pw@sys.proxy:3128/",
                 nullptr,
                 -1,
                 false,
                 false,
                 {true, "sys.proxy", 3128, "", "", false}},
        LoadCase{"EnvUpper",
                 nullptr,
                 "sys.proxy:81",
                 -1,
                 false,
                 false,
                 {true, "sys.proxy", 81, "", "", false}},
        LoadCase{"EnvHostOnly",
                 "sys.proxy",
                 nullptr,
                 -1,
                 false,
                 false,
                 {true, "sys.proxy", 0, "", "", false}},
        LoadCase{"EnvEmpty", "", nullptr, -1, false, false, {}},
        LoadCase{"StoredOffWins",
                 "sys.proxy:3128",
                 nullptr,
                 0,
                 true,
                 true,
                 {false, "sys.proxy", 3128, "", "", false}},
        LoadCase{"StoredOnWins",
                 "sys.proxy:3128",
                 nullptr,
                 1,
                 true,
                 true,
                 {true, "stored.proxy", 8080, "kata", "titok", true}},
        LoadCase{"StoredOnWithoutEnv",
                 nullptr,
                 nullptr,
                 1,
                 true,
                 true,
                 {true, "stored.proxy", 8080, "kata", "titok", true}},
        // A missing number ends the reading there; the fields after it keep their values.
        LoadCase{"StopsAtMissingPort",
                 "sys.proxy:3128",
                 nullptr,
                 1,
                 false,
                 true,
                 {true, "stored.proxy", 3128, "", "", false}},
        LoadCase{"StopsAtMissingSwitch",
                 nullptr,
                 nullptr,
                 1,
                 true,
                 false,
                 {true, "stored.proxy", 8080, "kata", "titok", false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyStoreTest, PasswordIsStoredOnlyProtected) {
  const ProxyParams params{"p.local", 3128, "kata", "Tit0k-Jelsz0", true};
  // The switch is stored by its own call. Without it the fields would load as disabled, and
  // ApplyProxySettings would return empty parameters in the comparison at the end.
  StoreProxyEnabled(*store_, true);
  StoreProxySettings(*store_, *protection_, params);

  std::ifstream in(registry_.path() / "machine.reg", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  // Finding the server name proves that the right file was read and holds searchable text;
  // otherwise the missing password below would prove nothing, as with an empty file.
  EXPECT_NE(stored.find("p.local"), std::string::npos);
  EXPECT_EQ(stored.find("Tit0k-Jelsz0"), std::string::npos);

  const ProxyFields fields = LoadProxySettings(*store_, *protection_);
  EXPECT_EQ(ApplyProxySettings(fields), params);
}

TEST_F(ProxyStoreTest, UnwritableStoreIsSilent) {
  // No folder can be created under /proc, not even by root, so writing fails whatever user runs
  // the tests.
  setenv("PLQ_REGISTRY_DIR", "/proc/plq-no-such-folder", 1);
  auto store = OpenMachineRegistryStore();
  EXPECT_NO_THROW(StoreProxyEnabled(*store, true));
  EXPECT_NO_THROW(StoreProxySettings(*store, *protection_, ProxyParams{}));
}

TEST(ApplyProxyTest, UncheckedMeansDirect) {
  EXPECT_EQ(ApplyProxySettings(ProxyFields{false, "p", 1, "u", "w", true}), ProxyParams{});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ApplyProxySettings(ProxyFields{true, "p", 1, "u", "w", true}),
            (ProxyParams{"p", 1, "u", "w", true}));
}

// Spaces around the number are accepted, but a trailing letter, a sign or a value too large for an
// int turns the whole text into 0, the same port a proxy given without one gets.
TEST(ProxyPortTest, DecimalOrZero) {
  EXPECT_EQ(ParseProxyPort("3128"), 3128);
  EXPECT_EQ(ParseProxyPort(" 80 "), 80);
  for (const char* text : {"", "abc", "80a", "-1", "99999999999"})
    EXPECT_EQ(ParseProxyPort(text), 0) << text;
}

}  // namespace
}  // namespace plq::test
