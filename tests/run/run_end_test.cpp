// The run's ends, end to end: each row drives `plq --unattended` over a real installation
// (embedded Firebird, ZIP packages in a folder source, a STARTTLS mail server) into one end,
// and checks what the run leaves behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "../notification/smtp_fixture.h"
#include "installation_fixture.h"
#include "packages/package_fixtures.h"
#include "platform/registry_store.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// `expected` appear in `lines` in this order (others may lie between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const auto& e : expected) {
    at = std::find(at, lines.end(), e);
    if (at == lines.end()) {
      std::string all;
      for (const auto& l : lines) all += "\n  | " + l;
      return ::testing::AssertionFailure() << "missing in order: \"" << e << "\"" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

struct EndCase {
  const char* name;
  std::function<void(TestInstallation&)> setup;
  int status;                      // of plq --unattended
  std::vector<std::string> lines;  // in the log, in this order
  const char* errText;             // in standard error ("" for nothing)
  const char* kalvora;             // the program file's content afterwards
  bool stored;                     // history, updater INI and updater key written
  bool mailed;
  bool delivered;           // the installation-specific package was delivered
  const char* end;          // in last-run.json
  bool rolledBack = false;  // in last-run.json: the run's changes were undone
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kStart = "Telepítési információk";
const std::string kEnd = "A frissítés jelentése megtalálható a következő állományban:";

// The catalogue states a wrong size for module `failing`'s package: the run ends
// before anything is installed.
EndCase DownloadFails(const char* name, std::size_t failing) {
  return {name,
          [failing](TestInstallation& t) {
            auto modules = TestInstallation::DefaultModules();
            modules[failing].sizeError = 1;
            t.Publish(modules);
          },
          9,
          {kStart, "Csomagok letöltése...", "A letöltés hibás csomakokat tartalmaz (err:1)!",
           "Ismételje meg a műveletet később!", kEnd},
          "",
          "kalvora 1",
          false,
          false,
          true,
          "downloads failed"};
}

std::vector<EndCase> Ends() {
  return {
      {"Installed",
       [](TestInstallation&) {},
       0,
       {kStart, "Kezelt cégek, modulok beolvasása", "Frissítések vizsgálata...",
        "Csomagok letöltése...", "Csomagok kibontása...", "Telepítés...", "Értesítő továbbítva.",
        "Az adatbázis újraépítése szükséges!", kEnd},
       "",
       "kalvora 2",
       true,
       true,
       true,
       "installed"},
      {"DatabaseNotReadable",
       [](TestInstallation& t) {
         TestInstallation::SetIni(t.system() + "KALVORA.INI", "system", "sysData",
                                  t.root() / "missing.fdb");
       },
       6,
       {kStart, "", "Hiba az adatbázis megnyitása közben !", kEnd},
       // The box's ";" is a line break on the terminal too: the path on a line of its own.
       "Hiba az adatbázis megnyitása közben !\n(",
       "kalvora 1",
       false,
       false,
       false,
       "database not readable"},
      {"ProxyUnusable",
       [](TestInstallation&) {
         // The proxy as stored by an earlier run, pointing where nothing listens.
         auto store = OpenMachineRegistryStore();
         auto key = store->OpenKey("\\Software\\Kalvora\\HR\\PLQ", true);
         key->WriteInteger("ProxyEnabled", 1);
         key->WriteString("ProxyServer", "127.0.0.1");
         key->WriteInteger("ProxyPort", ClosedPort());
       },
       7,
       {kStart, "Hibás proxy beállítás!", kEnd},
       "",
       "kalvora 1",
       false,
       false,
       false,
       "proxy unusable"},
      {"NoCatalogue",
       [](TestInstallation& t) { fs::remove_all(t.versionFolder()); },
       7,
       {kStart, "Frissítések vizsgálata...", "Nem található frissítés (v:16.1.0.1)!", kEnd},
       "",
       "kalvora 1",
       false,
       false,
       false,
       "no catalogue"},
      {"UpdaterReplaced",
       [](TestInstallation& t) {
         t.Publish(TestInstallation::DefaultModules(), {"PLQ frissítő v: 2.0.0.0"});
         t.PublishUpdater("2.0.0.0");
       },
       3,
       {kStart, "Frissítések vizsgálata...", " - PLQ.mod", "A frissítő program cseréje megtörtént!",
        "Lépjen ki, majd indítsa újra a frissítő programot!", kEnd},
       "",
       "kalvora 1",
       false,
       false,
       false,
       "updater replaced"},
      DownloadFails("DownloadsFailed", 1),
      // The first package fails while the second, already here, unpacks: the run ends as
      // before, with nothing unpacked left behind.
      DownloadFails("FirstDownloadFailsWhileTheNextUnpacks", 0),
      {"UnpackingFailed",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         modules[1].withScript = false;
         t.Publish(modules);
       },
       10,
       {kStart, "Csomagok kibontása...", "Hiba! Sikertelen kibontás!",
        "Hiányzó parancsállomány: (update.cmd)!", kEnd},
       "",
       "kalvora 1",
       false,
       false,
       true,
       "unpacking failed"},
      {"NothingToInstall",
       [](TestInstallation& t) {
         TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0002");
       },
       0,
       {kStart, "Csomagok letöltése...", "Nem található frissítés (v:16.1.0.1)!", kEnd},
       "",
       "kalvora 1",
       false,
       false,
       true,
       "nothing to install"},
      {"CommandFailed",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         // The second module's first command fails after the first module's copy: the
         // installation goes back to what it was, the delivery of its own package included.
         modules[1].script = {"COPY sub\\lib.dll <q-dox>", "COPY hrmain.exe <q-dox>"};
         modules[1].files = {{"sub/lib.dll", "lib"}, {"hrmain.exe", "hrmain 2"}};
         t.Publish(modules);
       },
       11,
       {kStart, "Telepítés...", " - 0001:copy kalvora.exe <q-dox>", "Hiba! A frissítés megszakadt!",
        "Hiányzó állomány: (0002:lib.dll)!", "A félbemaradt telepítés visszaállítva", kEnd},
       "Hiányzó állomány: (0002:lib.dll)!",
       "kalvora 1",  // the first module's copy is undone with the rest
       false,
       false,
       false,
       "a command failed",
       true},
      {"ScriptReachesTheUpdater",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         // The first command already is refused: nothing of the installation changes.
         modules[0].script = {"DELETE <plq>*", "COPY kalvora.exe <q-dox>"};
         t.Publish(modules);
       },
       11,
       {kStart, "Telepítés...", " - 0001:delete <plq>*", kEnd},
       "Tiltott útvonal: (0001:delete <plq>*)!",
       "kalvora 1",
       false,
       false,
       false,
       "a command failed",
       true},
      {"ScriptTargetTooDeep",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         std::string deep;
         for (int i = 0; i < 30000; ++i) deep += "a/";
         modules[0].script = {"COPY kalvora.exe " + deep};
         t.Publish(modules);
       },
       11,
       {kStart, "Telepítés...", kEnd},
       "Túl hosszú útvonal: (0001:copy kalvora.exe a/a/a/",
       "kalvora 1",
       false,
       false,
       false,
       "a command failed",
       true},
      {"InstallationPackageReachesOut",
       [](TestInstallation& t) {
         // A link in the installation to the folder above it: the package may not write
         // through it, as no script line may.
         fs::create_directory_symlink(t.root(), t.system() + "lnk");
         WriteZip(t.versionFolder() + "RegNum/123456.mod",
                  {ZipItem("license.key", "licence of 1234/56", 1700000000),
                   ZipItem("lnk/evil.txt", "evil", 1700000000)});
       },
       1,
       {kStart, "Hiba! A frissítés megszakadt!", "Tiltott útvonal: (123456.mod:lnk/evil.txt)!",
        kEnd},
       "Tiltott útvonal: (123456.mod:lnk/evil.txt)!",
       "kalvora 1",
       false,
       false,
       false,
       "failed",
       false},
      {"CatalogueSizeBeyondOneTebibyte",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         modules[1].sizeError = 9223372036854000000LL;
         t.Publish(modules);
       },
       1,
       {kStart, "Hibás leíró állomány! (update.ini)", kEnd},
       "nem 0 és 1 TiB közé esik",
       "kalvora 1",
       false,
       false,
       true,
       "failed",
       false},  // an error before the first command keeps the delivery, as the ends do
  };
}

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, LeavesTheInstallationAsTheEndSays) {
  const EndCase& c = GetParam();
  TestInstallation t;
  SmtpServer mail;
  t.UseMailServer("localhost", mail.port(), mail.caFile(), SmtpServer::kUser,
                  SmtpServer::kPassword);
  c.setup(t);

  RunResult r = t.Run();

  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(InOrder(r.lines, c.lines));
  if (std::string(c.errText).empty())
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.errText), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(";("), std::string::npos) << r.err;
  // Whatever the end: the program files are back or replaced, no backup and no staging
  // folder stays, the log file is today's, and no password reached the log.
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), c.kalvora);
  EXPECT_EQ(ReadFile(t.system() + "hrmain.exe"), "hrmain 1");
  for (const auto& f : TestInstallation::Files(t.system()))
    EXPECT_EQ(f.find(".~"), std::string::npos) << f;
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
  // Besides the catalogues' package names, kept once a catalogue was read.
  std::vector<std::string> logFiles = TestInstallation::Files(t.updater() + "updlog");
  std::erase(logFiles, "catalogues.json");
  EXPECT_EQ(logFiles, (std::vector<std::string>{"last-run.json", "update(" + Today() + ").rtf"}));
  // The run's record, as a monitoring tool reads it.
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], c.end);
  EXPECT_EQ(record["exit_status"], std::to_string(c.status));
  EXPECT_EQ(record["installation"], t.system());
  EXPECT_EQ(record["version"],
            std::string(c.name) == "DatabaseNotReadable" ? "null" : TestInstallation::kVersion);
  EXPECT_EQ(record["modules_installed"], c.stored ? "0001,0002" : "");
  EXPECT_EQ(record["rolled_back"], c.rolledBack ? "true" : "false");
  EXPECT_EQ(record["log_file"], t.updater() + "updlog/update(" + Today() + ").rtf");
  EXPECT_LE(record["started"], record["ended"]);
  EXPECT_TRUE(record["ended"].ends_with("Z")) << record["ended"];
  if (c.stored) {
    const auto size = [&](const char* name) { return fs::file_size(t.versionFolder() + name); };
    EXPECT_EQ(record["bytes_downloaded"],
              std::to_string(size("upd.0001.mod") + size("upd.0002.mod")));
  }
  EXPECT_EQ(r.lines.back(), t.updater() + "updlog/update(" + Today() + ").rtf");
  for (const auto& line : r.lines) EXPECT_EQ(line.find(SmtpServer::kPassword), std::string::npos);

  const std::string systemIni = t.system() + "KALVORA.INI";
  // LastUpd moves only with a stored run (the NothingToInstall row starts at 0002);
  // LastReg with the delivery of the installation's own package.
  EXPECT_EQ(TestInstallation::GetIni(systemIni, "update", "LastUpd"),
            c.stored || std::string(c.name) == "NothingToInstall" ? "0002" : "");
  EXPECT_EQ(fs::exists(t.system() + "license.key"), c.delivered);
  EXPECT_EQ(TestInstallation::GetIni(systemIni, "update", "LastReg").empty(), !c.delivered);
  EXPECT_EQ(TestInstallation::GetIni(t.program() + ".ini", "system", "sysPath"),
            c.stored ? t.system() : "");
  EXPECT_EQ(TestInstallation::RegistryString("sysPath"), c.stored ? t.system() : "");
  // "ProxyEnabled" is written once the database was read, whatever comes after.
  EXPECT_EQ(TestInstallation::RegistryHas("ProxyEnabled"),
            std::string(c.name) != "DatabaseNotReadable");
  EXPECT_EQ(mail.ReceivedCount(), c.mailed ? 1 : 0);
  EXPECT_FALSE(fs::exists(t.root() / "evil.txt"));
  if (c.stored) {
    EXPECT_FALSE(TestInstallation::GetIni(systemIni, "update", "UpdDate").empty());
    EXPECT_EQ(TestInstallation::GetIni(t.program() + ".ini", "system", "UseNet"), "0");
    EXPECT_FALSE(fs::exists(t.system() + "old.txt"));
    EXPECT_EQ(ReadFile(t.system() + "docs/readme.txt"), "Olvass el!");
    EXPECT_FALSE(fs::exists(t.system() + "other.exe"));  // its module is for another system
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEndTest, ::testing::ValuesIn(Ends()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
