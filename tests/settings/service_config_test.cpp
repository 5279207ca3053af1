#include "settings/service_config.h"
#include "platform/error.h"
#include "settings_fixture.h"

namespace plq {
namespace {

using test::ReadFile;
using test::WriteFile;

class ServiceConfigTest : public test::SettingsTest {
 protected:
  // The same object serves storing and loading within a test, so that what was protected can be
  // read back.
  std::unique_ptr<DataProtection> protection = MachineDataProtection();
};

TEST_F(ServiceConfigTest, DefaultsWithoutAnyFile) {
  ServiceConfig c = LoadServiceConfig(OpenUpdaterIni(), *protection);
  EXPECT_EQ(c.dbUserName, "IBSYS");
  EXPECT_EQ(c.smtpPort, 587);
  EXPECT_EQ(c.updateDomain, "");
  EXPECT_EQ(c.dbPassword, "");
  EXPECT_EQ(c.smtpCaFile, "");
}

TEST_F(ServiceConfigTest, ReadsEveryValueAndUnprotectsThePasswords) {
  WriteFile(program + ".ini",
            "[service]\nUpdateDomain=update.kalvora.example\nFtpUserName=ftpuser\n"
            "HomePageUrl=http://www.kalvora.example/\nSmtpHost=smtp.example\nSmtpPort=2525\n"
            "SmtpUserName=mailer\nSmtpCaFile=/etc/plq/ca.pem\nNotifySender=upd@example\n"
            "NotifyRecipient=rdv@example\nDbUserName=SYSDBA\nDbPassword=clear-from-before\n"
            "UpdateCaFile=/etc/plq/update-ca.pem\nVendorPublicKey=vendor.pub\n");
  IniFile ini = OpenUpdaterIni();
  // The name is given in lower case on purpose: the file must still get the key as "FtpPassword",
  // which the search below checks.
  StoreServiceSecret(ini, "ftppassword", "ftp titok", *protection);
  StoreServiceSecret(ini, "SmtpPassword", "smtp titok", *protection);
  const std::string text = ReadFile(program + ".ini");
  // Both stored secrets contain "titok", so this one search covers them both. The text was read
  // from disk, which also shows that storing a secret writes the file at once.
  EXPECT_EQ(text.find("titok"), std::string::npos);
  EXPECT_NE(text.find("FtpPassword=plqdp1:"), std::string::npos);

  ServiceConfig c = LoadServiceConfig(ini, *protection);
  EXPECT_EQ(c.updateDomain, "update.kalvora.example");
  EXPECT_EQ(c.ftpUserName, "ftpuser");
  EXPECT_EQ(c.ftpPassword, "ftp titok");
  EXPECT_EQ(c.homePageUrl, "http://www.kalvora.example/");
  EXPECT_EQ(c.smtpHost, "smtp.example");
  EXPECT_EQ(c.smtpPort, 2525);
  EXPECT_EQ(c.smtpUserName, "mailer");
  EXPECT_EQ(c.smtpPassword, "smtp titok");
  EXPECT_EQ(c.smtpCaFile, "/etc/plq/ca.pem");
  EXPECT_EQ(c.notifySender, "upd@example");
  EXPECT_EQ(c.notifyRecipient, "rdv@example");
  EXPECT_EQ(c.dbUserName, "SYSDBA");
  EXPECT_EQ(c.dbPassword, "clear-from-before");  // stored in clear earlier: used as it stands
  EXPECT_EQ(c.updateCaFile, "/etc/plq/update-ca.pem");
  EXPECT_EQ(c.vendorPublicKey, "vendor.pub");
}

TEST_F(ServiceConfigTest, BadPortFallsBackAndUnknownSecretsAreRefused) {
  // Text that is no number, zero, a negative number and a number above 65535, the highest TCP
  // port, must each give the default 587.
  for (const char* port : {"abc", "0", "70000", "-1"}) {
    WriteFile(program + ".ini", std::string("[service]\nSmtpPort=") + port + "\n");
    EXPECT_EQ(LoadServiceConfig(OpenUpdaterIni(), *protection).smtpPort, 587) << port;
  }
  IniFile ini = OpenUpdaterIni();
  try {
    // "HomePageUrl" is a real setting but not a secret one, so storing is refused. The error text
    // must not repeat the value, since it could be a password given under the wrong name.
    StoreServiceSecret(ini, "HomePageUrl", "secret-value", *protection);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-value"), std::string::npos);
  }
  EXPECT_TRUE(IsServiceSecretName("DBPASSWORD"));
  EXPECT_FALSE(IsServiceSecretName("DbUserName"));
}

// The DOS code page of package names: CP852 unless the setting names another one that the
// system can convert from; a name it cannot is an error, not a silent fallback.
TEST_F(ServiceConfigTest, ZipCodePageSetting) {
  // A bare number gets the "CP" prefix after blanks are trimmed, so " 437 " becomes "CP437", while
  // "CP866" stays as it is. An empty value counts as a missing one.
  struct Case {
    const char* value;     // nullptr: no such line
    const char* codePage;  // nullptr: refused
  } cases[] = {
      {nullptr, "CP852"}, {"", "CP852"},      {"850", "CP850"},
      {" 437 ", "CP437"}, {"CP866", "CP866"}, {"Klingon", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    WriteFile(program + ".ini",
              c.value ? std::string("[service]\nZipCodePage=") + c.value + "\n" : "[service]\n");
    if (c.codePage) {
      EXPECT_EQ(LoadServiceConfig(OpenUpdaterIni(), *protection).zipNameCodePage, c.codePage);
    } else {
      try {
        LoadServiceConfig(OpenUpdaterIni(), *protection);
        FAIL() << "accepted";
      } catch (const Error& e) {
        // The message must name the refused value, so that the user can find the wrong setting.
        EXPECT_NE(std::string(e.what()).find("Klingon"), std::string::npos) << e.what();
      }
    }
  }
}

// The setting is a comma-separated list of whole seconds. A missing line gives the defaults, but
// an empty value means an empty list. One bad entry discards the whole list: "1,,5" gives 1, 5, 15
// and not 1, 5. Zero is a valid pause, 3601 is not.
TEST_F(ServiceConfigTest, RetryPausesSetting) {
  using std::chrono::seconds;
  using Pauses = std::vector<seconds>;
  const Pauses defaults{seconds(1), seconds(5), seconds(15)};
  struct Case {
    const char* value;  // nullptr: no such line
    Pauses pauses;
  } cases[] = {
      {nullptr, defaults},       {"", Pauses{}},  // no retries
      {"0", Pauses{seconds(0)}}, {" 2, 10 ,30", Pauses{seconds(2), seconds(10), seconds(30)}},
      {"1,,5", defaults},        {"-1", defaults},
      {"3601", defaults},        {"soon", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    WriteFile(program + ".ini",
              c.value ? std::string("[service]\nRetryPauses=") + c.value + "\n" : "[service]\n");
    EXPECT_EQ(LoadServiceConfig(OpenUpdaterIni(), *protection).retryPauses, c.pauses);
  }
}

TEST_F(ServiceConfigTest, DatabaseSafetySettings) {
  using Users = ServiceConfig::UsersConnected;
  using Backup = ServiceConfig::DatabaseBackup;
  struct Case {
    const char* lines;
    Users users;
    int waitMinutes;
    Backup backup;
    bool verify;
    std::int64_t margin;
  } cases[] = {
      {"", Users::Refuse, 0, Backup::Rebuild, false, 64},
      {"WhenUsersConnected=IGNORE\nDatabaseBackup=always\nDatabaseBackupVerify=1\n", Users::Ignore,
       0, Backup::Always, true, 64},
      {"WhenUsersConnected=wait:15\nDatabaseBackup=Never\nFreeSpaceMarginMB=0\n", Users::Wait, 15,
       Backup::Never, false, 0},
      // Anything not understood keeps the safe defaults.
      {"WhenUsersConnected=wait:0\nDatabaseBackup=sometimes\nDatabaseBackupVerify=yes\n",
       Users::Refuse, 0, Backup::Rebuild, false, 64},
      {"WhenUsersConnected=wait:soon\nFreeSpaceMarginMB=-5\n", Users::Refuse, 0, Backup::Rebuild,
       false, 64},
      {"WhenUsersConnected=wait\n", Users::Refuse, 0, Backup::Rebuild, false, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFile(program + ".ini", std::string("[service]\n") + c.lines);
    const ServiceConfig config = LoadServiceConfig(OpenUpdaterIni(), *protection);
    EXPECT_EQ(config.whenUsersConnected, c.users);
    if (c.users == Users::Wait) {
      EXPECT_EQ(config.usersConnectedWait, std::chrono::minutes(c.waitMinutes));
    }
    EXPECT_EQ(config.databaseBackup, c.backup);
    EXPECT_EQ(config.databaseBackupVerify, c.verify);
    EXPECT_EQ(config.freeSpaceMarginMB, c.margin);
  }
}

}  // namespace
}  // namespace plq
