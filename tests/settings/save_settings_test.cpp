/*
 * Checks what SaveSettings leaves under the updater key of the test's private registry, and what
 * ReadProxyValues makes of stored proxy values. The save tests run the settings and wizard state
 * prepared by the fixture through SaveSettings, then open the key again and compare the values.
 * The reading tests fill the key by hand, one stored state per case, and compare the resulting
 * fields with the expected ones.
 */
#include <sys/stat.h>

#include "platform/data_protection.h"
#include "settings/proxy_store.h"
#include "settings/registry_settings.h"
#include "settings/save_settings.h"
#include "settings_fixture.h"
#include "support/other_user.h"

namespace plq {
namespace {

using test::ReadFile;

class SaveSettingsTest : public test::SettingsTest {
 protected:
  // Prepares a complete state with the proxy in use, so that a test changes only what it is about.
  // The proxy initializer follows the field order: enabled, server, port, user name, password,
  // basic authentication.
  SaveSettingsTest() {
    settings.updaterFolder = "/opt/Upd/";
    settings.updateFolder = "/opt/Upd/update/";
    settings.systemFolder = "/opt/Kalvora/HR/";
    settings.transferType = "FTP";
    wizard.useNet = false;
    wizard.proxy = {true, "proxy.local", 3128, "jozsef", "Titkos jelszó", true};
  }
  // Opens the key anew on each call, so the tests read what a save left in the registry. The
  // result may be null, which is why the first test asserts it before use.
  std::unique_ptr<RegistryKey> Updater() {
    return OpenMachineRegistry()->OpenKey(kUpdaterKey, false);
  }

  SharedSettings settings;
  WizardState wizard;
};

TEST_F(SaveSettingsTest, WritesTheUpdaterKeyWithTheProxyInUse) {
  SaveSettings(settings, wizard, "/media/Source/");
  auto key = Updater();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("GrpName"), "PLQ frissítő");
  EXPECT_EQ(key->ReadString("defPath"), "/opt/Upd/");
  EXPECT_EQ(key->ReadString("updPath"), "/opt/Upd/update/");
  EXPECT_EQ(key->ReadString("sysPath"), "/opt/Kalvora/HR/");
  EXPECT_EQ(key->ReadString("srcPath"), "/media/Source/");
  EXPECT_EQ(key->ReadInteger("useNet"), 0u);
  EXPECT_EQ(key->ReadString("netType"), "FTP");
  EXPECT_FALSE(key->ValueExists("Path"));  // never created
  EXPECT_EQ(key->ReadInteger("ProxyEnabled"), 1u);
  EXPECT_EQ(key->ReadString("ProxyServer"), "proxy.local");
  EXPECT_EQ(key->ReadInteger("ProxyPort"), 3128u);
  EXPECT_EQ(key->ReadString("ProxyUserName"), "jozsef");
  // The value name is spelled this way in the registry, and Full() below stores under the same
  // spelling.
  EXPECT_EQ(key->ReadInteger("Authentitication"), 1u);
  // The password is stored protected only, and reads back through the protection.
  EXPECT_EQ(ReadFile(registryDir + "/machine.reg").find("Titkos"), std::string::npos);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // text has this prefix.
  EXPECT_EQ(key->ReadString("ProxyPassword")->rfind("plqdp1:", 0), 0u);
  ProxyFields read;
  ReadProxyValues(*key, read, *MachineDataProtection());
  EXPECT_EQ(read.password, "Titkos jelszó");
  EXPECT_EQ(read.server, "proxy.local");
  EXPECT_EQ(read.port, 3128);
  EXPECT_TRUE(read.enabled && read.basicAuth);
}

TEST_F(SaveSettingsTest, ProxyNotInUseLeavesItsValuesAndPathOnlyWhenPresent) {
  SaveSettings(settings, wizard, "src1");
  // Adds the value between the two saves: the first save does not create "Path", the second finds
  // it and must update it to the new updater folder.
  Updater()->WriteString("Path", "/old/");
  // Every proxy value differs from the first save, so "proxy.local" and 3128 below can only be the
  // values that the second save left alone.
  wizard.proxy = {false, "other", 1, "x", "y", false};
  settings.updaterFolder = "/new/Upd/";
  SaveSettings(settings, wizard, "src2");
  auto key = Updater();
  EXPECT_EQ(key->ReadInteger("ProxyEnabled"), 0u);
  EXPECT_EQ(key->ReadString("ProxyServer"), "proxy.local");
  EXPECT_EQ(key->ReadInteger("ProxyPort"), 3128u);
  EXPECT_EQ(key->ReadString("Path"), "/new/Upd/");
  EXPECT_EQ(key->ReadString("srcPath"), "src2");
  ProxyFields read;
  ReadProxyValues(*key, read, *MachineDataProtection());
  EXPECT_FALSE(read.enabled);
  EXPECT_EQ(read.server, "");  // not read while the proxy is off
}

TEST_F(SaveSettingsTest, KeyThatDoesNotOpenWritesNothingAndReportsNothing) {
  // A registry folder the running user may not create.
  std::filesystem::create_directories(dir / "locked");
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "locked").c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  }
  // Mode 0555 allows listing and entering the folder but not creating anything in it, even for its
  // owner, so the registry folder below it cannot be made.
  chmod((dir / "locked").c_str(), 0555);
  // Set before the fork inside RunUnprivileged, so that the child inherits it. It replaces the
  // folder set by SetUp, and TearDown removes the variable.
  setenv("PLQ_REGISTRY_DIR", (dir / "locked/registry").c_str(), 1);
  int result = test::RunUnprivileged([&] {
    // The child can report only through its exit status, so an exception becomes 1. If it escaped
    // the body, it would unwind past the child's _exit into a second copy of the test runner.
    try {
      SaveSettings(settings, wizard, "src");
      return 0;
    } catch (...) {
      return 1;
    }
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "locked/registry"));
}

// One stored state of the key and the fields that reading it must give. Fields left out of
// `expected` keep their ProxyFields defaults.
struct StoredProxyCase {
  const char* name;
  std::function<void(RegistryKey&)> store;
  ProxyFields expected;
};

class ReadProxyValuesTest : public test::SettingsTest,
                            public testing::WithParamInterface<StoredProxyCase> {};

// The values are expected in the order enabled, server, port, user name, password, authentication.
// With the port stored as a string, the server "p" read before it stays, while the port stays 0
// and everything after it keeps its default.
TEST_P(ReadProxyValuesTest, StopsAtAMissingOrMistypedInteger) {
  auto key = OpenMachineRegistry()->OpenKey(kUpdaterKey, true);
  GetParam().store(*key);
  ProxyFields read;
  ReadProxyValues(*key, read, *MachineDataProtection());
  const ProxyFields& e = GetParam().expected;
  EXPECT_EQ(read.enabled, e.enabled);
  EXPECT_EQ(read.server, e.server);
  EXPECT_EQ(read.port, e.port);
  EXPECT_EQ(read.userName, e.userName);
  EXPECT_EQ(read.password, e.password);
  EXPECT_EQ(read.basicAuth, e.basicAuth);
}

void Full(RegistryKey& k) {
  k.WriteInteger("ProxyEnabled", 1);
  k.WriteString("ProxyServer", "p");
  k.WriteInteger("ProxyPort", 8080);
  k.WriteString("ProxyUserName", "u");
  // Has no "plqdp1:" prefix, so it must come back unchanged.
  k.WriteString("ProxyPassword", "stored in clear earlier");
  k.WriteInteger("Authentitication", 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadProxyValuesTest,
                         testing::Values(StoredProxyCase{"Nothing", [](RegistryKey&) {}, {}},
                                         StoredProxyCase{"ClearPasswordStillWorks",
                                                         Full,
                                                         {true, "p", 8080, "u",
                                                          "stored in clear earlier", true}},
                                         StoredProxyCase{"PortAsString",
                                                         [](RegistryKey& k) {
                                                           Full(k);
                                                           // Overwrites one value of a complete set, so the
                                                           // wrong type is the only thing that can stop the
                                                           // reading.
                                                           k.WriteString("ProxyPort", "8080");
                                                         },
                                                         {true, "p", 0, "", "", false}},
                                         StoredProxyCase{"EnabledMistyped",
                                                         [](RegistryKey& k) {
                                                           Full(k);
                                                           k.WriteString("ProxyEnabled", "1");
                                                         },
                                                         {}},
                                         StoredProxyCase{"NoAuthentication",
                                                         [](RegistryKey& k) {
                                                           // Any nonzero number is meant to count as enabled; 7
                                                           // shows that the test is not for 1 alone.
                                                           k.WriteInteger("ProxyEnabled", 7);
                                                           k.WriteInteger("ProxyPort", 1);
                                                         },
                                                         {true, "", 1, "", "", false}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
