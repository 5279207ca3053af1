#include "settings/system_ini.h"

#include <filesystem>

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

// Which folders hold the installation's INI: its name in any letter case, the folder as it
// stands; a folder that cannot be searched holds none (and raises nothing).
TEST_F(LoadSystemIniTest, FoldersThatHoldTheSystemIni) {
  WriteFile(dir / "upper/KALVORA.INI", "[system]\ngrpName=upper\n");
  WriteFile(dir / "lower/kalvora.ini", "[system]\ngrpName=lower\n");
  WriteFile(dir / "Mixed/Kalvora.Ini", "[system]\ngrpName=mixed\n");
  WriteFile(dir / "none/KALVORA.INI.bak", "");
  std::filesystem::create_directories(dir / "folderNamed/KALVORA.INI");
  std::filesystem::create_directories(dir / "loop");
  std::filesystem::create_symlink("KALVORA.INI", dir / "loop/KALVORA.INI");
  struct Case {
    std::string folder;
    const char* groupName;  // nullptr: no INI in that folder
  } cases[] = {
      {dir / "upper/", "upper"},   {dir / "lower/", "lower"},       {dir / "Mixed/", "mixed"},
      {dir / "mixed/", nullptr},  // another folder: only the file's name is matched
      {dir / "lower", nullptr},   // the name is appended directly
      {dir / "none/", nullptr},    {dir / "folderNamed/", nullptr}, {dir / "loop/", nullptr},
      {dir / "missing/", nullptr},
  };
  SharedSettings defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(HoldsSystemIni(c.folder, defaults), c.groupName != nullptr);
    if (!c.groupName) continue;
    SharedSettings s;
    LoadSystemIni(s, Wizard(c.folder));
    EXPECT_EQ(s.groupName, c.groupName);
  }
  // "\" separates folders here too.
  std::string backslashed = dir / "lower";
  for (char& ch : backslashed)
    if (ch == '/') ch = '\\';
  EXPECT_TRUE(HoldsSystemIni(backslashed + "\\", defaults));
  EXPECT_EQ(SystemFolderOf(" " + backslashed), dir / "lower/");
}

// The run's history keys go into the file the installation has, not into a second one.
TEST_F(LoadSystemIniTest, HistoryKeysGoIntoTheInstallationsOwnFile) {
  WriteFile(dir / "HR/kalvora.ini", "[system]\r\nsysData=ibsys.fdb\r\n");
  SharedSettings s;
  LoadSystemIni(s, Wizard(dir / "HR"));
  IniFile ini = OpenSystemIni(s);
  ini.WriteString("update", "LastUpd", "0008");
  EXPECT_EQ(ReadFile(dir / "HR/kalvora.ini"),
            "[system]\r\nsysData=ibsys.fdb\r\n\r\n[update]\r\nLastUpd=0008\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "HR/KALVORA.INI"));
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
