// The installation read from a real Firebird server over TCP on 127.0.0.1.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "firebird_server.h"
#include "platform/system_facts.h"
#include "report/compressed_value.h"
#include "report/installation_facts.h"
#include "report/read_installation.h"
#include "sample_rows.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

// Makes a compressed sample database, starts a server of its own and reads the database through
// it. Where the server is not installed or the port is taken, SetUp skips and the test body does
// not run, so the bodies may use server without a null check.
class FirebirdServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::FirebirdServer::Installed())
      GTEST_SKIP() << "firebird3.0-server is not installed (scripts/install-deps installs it)";
    const std::string database = dir / "ibsys.fdb";
    // The database is made with the embedded engine before the server exists, and the server's
    // constructor then gives the folder to the server's account.
    test::MakeSampleDb(database, true);
    try {
      server = std::make_unique<test::FirebirdServer>(dir.path().string(), "IBSYS", password);
    } catch (const test::FirebirdServer::Busy& e) {
      GTEST_SKIP() << e.what();
    }
    server->HandOver(database);
    // The "host:path" form makes the reading go over TCP; the reading splits it again into
    // settings.dbServer and the file path.
    settings.systemDatabase = server->Host() + ":" + database;
    service.dbUserName = "IBSYS";
    service.dbPassword = password;
    db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob);
  }

  // Looks for both passwords, because they differ in the tests that set a wrong one: the account's
  // real password and the one that was sent.
  void ExpectNoPassword(const std::string& text) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(service.dbPassword), std::string::npos) << text;
  }

  // The order of the members matters, as they are destroyed in reverse: the connections go first,
  // then the server stops and drops its user, which still needs the lock folder inside dir, and
  // dir goes last.
  test::TempDir dir;
  const std::string password = test::MakePassword();
  std::unique_ptr<test::FirebirdServer> server;
  SharedSettings settings;
  ServiceConfig service;
  DbConnection db;
  ServiceClient services;
  std::unique_ptr<SystemFacts> system = MakeSystemFacts();
  test::RecordingHost host;
  InstallationFacts facts;
};

TEST_F(FirebirdServerTest, ReadsTheFactsAndTheServerVersion) {
  ReadInstallationFacts(db, settings, service, *system, host, facts);
  test::ExpectSampleFacts(facts);
  EXPECT_EQ(settings.dbServer, server->Host());
  EXPECT_EQ(facts.wmiTarget, server->Host());
  EXPECT_EQ(facts.dataDrive, dir / "ibsys.fdb");
  EXPECT_TRUE(host.errors.empty());

  ReadServerVersion(services, settings, service, facts);
  EXPECT_EQ(facts.serverVersion.rfind("LI-V3.0", 0), 0u) << facts.serverVersion;
  CloseDatabase(db, services);
  EXPECT_FALSE(db.IsOpen());
}

// The refusal must reach both the error box and the caller with the server's own wording, and
// neither may repeat a password.
TEST_F(FirebirdServerTest, WrongPasswordShowsTheServersMessageWithoutThePassword) {
  service.dbPassword = "Wr0ngPassw0rd";
  try {
    ReadInstallationFacts(db, settings, service, *system, host, facts);
    FAIL() << "no error";
  } catch (const Error& e) {
    ExpectNoPassword(e.what());
  }
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].message,
            "Hiba az adatbázis megnyitása közben !;(" + settings.systemDatabase + ")");
  EXPECT_NE(host.errors[0].details.find("Your user name and password are not defined"),
            std::string::npos)
      << host.errors[0].details;
  ExpectNoPassword(host.errors[0].message + host.errors[0].details);
}

TEST_F(FirebirdServerTest, ServiceManagerRefusesAWrongPassword) {
  // No reading ran before this, so the server name that ReadInstallationFacts would have filled in
  // is set by hand.
  settings.dbServer = server->Host();
  service.dbPassword = "Wr0ngPassw0rd";
  try {
    ReadServerVersion(services, settings, service, facts);
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    ExpectNoPassword(e.what());
  }
  EXPECT_FALSE(services.IsAttached());
}

}  // namespace
}  // namespace plq
