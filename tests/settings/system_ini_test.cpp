#include "settings/system_ini.h"
#include "settings_fixture.h"
#include "uilib/file_util.h"

namespace plq {
namespace {

using test::ReadFile;
using test::WriteFile;

class LoadSystemIniTest : public test::SettingsTest {
 protected:
  WizardState Wizard(const std::string& selPath) {
    WizardState w;
    w.selPath = selPath;
    return w;
  }
};

TEST_F(LoadSystemIniTest, ReadsTheInstallationAndDerivesTheFolders) {
  WriteFile(dir / "Kalvora/HR/KALVORA.INI",
            "[System]\r\nSYSDATA=localhost:/var/lib/db/IBSYS.fdb\r\nmapData=/var/lib/db/Map.fdb\r\n"
            "grpName=B\xE9rsz\xE1mfejt\xE9s\r\n[update]\r\nLastReg=2024.03.01 08:00:00\r\n"
            "LastUpd=0007\r\nUpdDate=2024.03.05. 9:07:03\r\n");
  SharedSettings s;
  s.updaterFolder = dir / "Updater";
  LoadSystemIni(s, Wizard("  " + dir / "Kalvora\\HR "));
  // Case is kept: this file system tells "HR" and "hr" apart.
  EXPECT_EQ(s.systemFolder, dir / "Kalvora/HR/");
  EXPECT_EQ(s.systemDatabase, "localhost:/var/lib/db/IBSYS.fdb");
  EXPECT_EQ(s.mapDatabase, "/var/lib/db/Map.fdb");
  EXPECT_EQ(s.groupName, "Bérszámfejtés");
  EXPECT_EQ(s.lastReg, "2024.03.01 08:00:00");
  EXPECT_EQ(s.lastUpd, "0007");
  EXPECT_EQ(FormatDateTime(s.updDate), "2024.03.05. 9:07:03");
  EXPECT_EQ(s.updaterFolder, dir / "Updater/");
  EXPECT_EQ(s.updateFolder, dir / "Updater/update/");
  EXPECT_EQ(s.stagingFolder, dir / "Updater/updtmp/");
  EXPECT_EQ(s.logFolder, dir / "Updater/updlog/");
  EXPECT_EQ(SystemIniPath(s), dir / "Kalvora/HR/KALVORA.INI");
}

TEST_F(LoadSystemIniTest, DefaultsWhenKeysOrTheFileAreMissing) {
  WriteFile(dir / "HR/KALVORA.INI", "[update]\nUpdDate=tomorrow\n");
  SharedSettings s;
  s.systemDatabase = "previous.fdb";
  s.groupName = "Old";
  DateTime before = DateTime::Now();
  LoadSystemIni(s, Wizard(dir / "HR/"));
  EXPECT_EQ(s.systemDatabase, "previous.fdb");
  EXPECT_EQ(s.mapDatabase, "ibsys.fdb");
  EXPECT_EQ(s.groupName, "Kalvora HR");
  EXPECT_EQ(s.lastReg, "");
  EXPECT_EQ(s.lastUpd, "");
  EXPECT_GE(s.updDate, before);  // a date that does not parse gives now
  // Without an updater folder yet, the program's own folder is used.
  EXPECT_EQ(s.updaterFolder, dir / "Updater/");
  EXPECT_EQ(s.stagingFolder, dir / "Updater/updtmp/");

  // No system INI at all: the earlier values stay, the group name resets, folders are derived.
  SharedSettings t;
  t.lastUpd = "0003";
  t.groupName = "Old";
  LoadSystemIni(t, Wizard(dir / "Nowhere"));
  EXPECT_EQ(t.systemFolder, dir / "Nowhere/");
  EXPECT_EQ(t.lastUpd, "0003");
  EXPECT_EQ(t.groupName, "Kalvora HR");
  EXPECT_EQ(t.logFolder, dir / "Updater/updlog/");
}

TEST_F(LoadSystemIniTest, HistoryKeysWriteBackWithoutTouchingTheRest) {
  const std::string original = "; product\r\n[system]\r\nsysData=ibsys.fdb\r\n";
  WriteFile(dir / "HR/KALVORA.INI", original);
  SharedSettings s;
  s.systemFolder = dir / "HR/";
  IniFile ini = OpenSystemIni(s);
  DateTime when = *ParseDateTime("2024.03.05. 9:07:03");
  ini.WriteString("update", "LastUpd", "0008");
  WriteIniDateTime(ini, "update", "UpdDate", when);
  EXPECT_EQ(ReadFile(dir / "HR/KALVORA.INI"),
            original + "\r\n[update]\r\nLastUpd=0008\r\nUpdDate=2024.03.05. 9:07:03\r\n");
  EXPECT_EQ(ReadIniDateTime(ini, "update", "UpdDate", DateTime{}), when);
  EXPECT_EQ(ReadIniDateTime(ini, "update", "LastUpd", DateTime{}), DateTime{});
}

TEST_F(LoadSystemIniTest, UpdaterIniLiesBesideTheProgram) {
  EXPECT_EQ(UpdaterIniPath(), program + ".ini");
  EXPECT_EQ(UpdaterProgramFolder(), dir / "Updater/");
  UpdaterIniValues defaults = ReadUpdaterIniValues(OpenUpdaterIni(), "/sel/", "/src/");
  EXPECT_EQ(defaults.sysPath, "/sel/");
  EXPECT_TRUE(defaults.useNet);
  EXPECT_EQ(defaults.transferType, "HTTP");
  EXPECT_EQ(defaults.source, "/src/");

  WriteFile(program + ".ini", "[system]\nUseNet=abc\npType=ftp\n");
  UpdaterIniValues read = ReadUpdaterIniValues(OpenUpdaterIni(), "/sel/", "/src/");
  EXPECT_TRUE(read.useNet);  // not a number: the default
  EXPECT_EQ(read.transferType, "ftp");

  IniFile ini = OpenUpdaterIni();
  WriteUpdaterIniValues(ini, {"/opt/HR/", false, "FTP", "/media/upd/"});
  UpdaterIniValues back = ReadUpdaterIniValues(OpenUpdaterIni(), "", "");
  EXPECT_EQ(back.sysPath, "/opt/HR/");
  EXPECT_FALSE(back.useNet);
  EXPECT_EQ(back.transferType, "FTP");
  EXPECT_EQ(back.source, "/media/upd/");

  SetUpdaterProgramPath("");
  EXPECT_EQ(UpdaterIniPath(), ProgramFileName() + ".ini");
}

TEST(VersionRecordTest, EveryProgramLinkingTheCoreCarriesIt) {
  // This program never names the record; the library makes the linker keep it anyway.
  EXPECT_EQ(GetFileVersion(ProgramFileName()).text, PLQ_VERSION_TEXT);
}

}  // namespace
}  // namespace plq
