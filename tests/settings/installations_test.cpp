#include <filesystem>

#include "settings/registry_settings.h"
#include "settings_fixture.h"

namespace plq {
namespace {

using test::WriteFile;

class InstallationsTest : public test::SettingsTest {
 protected:
  // A product sub-key with the given values (an empty text leaves the value out).
  void Register(const std::string& name, const std::string& sysPath, const std::string& mapData) {
    auto key = OpenMachineRegistry()->OpenKey(std::string(kProductKey) + "\\" + name, true);
    ASSERT_TRUE(key);
    if (!sysPath.empty()) key->WriteString("sysPath", sysPath);
    if (!mapData.empty()) key->WriteString("mapData", mapData);
  }
  std::string Folder(const std::string& rel) {
    std::filesystem::create_directories(dir / rel);
    return dir / rel + "/";
  }
  std::string File(const std::string& rel) {
    WriteFile(dir / rel, "db");
    return dir / rel;
  }
};

TEST_F(InstallationsTest, KeepsQualifyingSubKeysInRegistryOrder) {
  const std::string hr = Folder("HR");
  Register("Kalvora3", hr, File("db3/IBSYS.FDB"));
  Register("kalvora1", Folder("HR1"), File("db1/ibsys.fdb"));  // lower case qualifies
  Register("Kalvora2", hr, File("db2/payroll.fdb"));           // no "IBSYS." in the name
  Register("Kalvora4", dir / "missing/", File("db4/ibsys.fdb"));
  Register("Kalvora5", hr, dir / "db5/ibsys.fdb");  // no such file
  Register("Kalvora6", hr, Folder("ibsys.dir"));    // a folder is no file
  Register("Kalvora7", hr, "");
  Register("Kalvora8", File("db8/plain"), File("db8/ibsys.fdb"));  // sysPath is a file
  Register("Kalvora9", dir / "HR", File("db9/x_ibsys.gdb.bak"));   // "IBSYS." anywhere
  auto updater = OpenMachineRegistry()->OpenKey(kUpdaterKey, true);
  updater->WriteString("sysPath", hr);  // the updater's own key never qualifies

  EXPECT_EQ(ListInstalledSystems(kProductKey),
            (std::vector<std::string>{"kalvora1=" + dir / "HR1/", "Kalvora3=" + hr,
                                      "Kalvora9=" + dir / "HR"}));
}

TEST_F(InstallationsTest, KeyThatDoesNotOpenGivesNothing) {
  EXPECT_TRUE(ListInstalledSystems(kProductKey).empty());
  Register("Kalvora1", Folder("HR"), File("db/ibsys.fdb"));
  EXPECT_TRUE(ListInstalledSystems("\\Software\\Other").empty());
  EXPECT_EQ(ReadMachineString("\\Software\\Other", "sysPath"), "");
  EXPECT_EQ(ReadMachineString(std::string(kProductKey) + "\\Kalvora1", "sysPath"), dir / "HR/");
  EXPECT_EQ(ReadMachineString(std::string(kProductKey) + "\\Kalvora1", "none"), "");
}

}  // namespace
}  // namespace plq
