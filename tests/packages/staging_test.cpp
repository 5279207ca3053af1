#include "packages/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "package_fixtures.h"
#include "packages/extract.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "trust/verified_copy.h"

namespace plq {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;

// A local time as stored in an archive.
std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies; the 0 left by the initialiser would
  // put summer times an hour off.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// `size` is just what the descriptor claims; the tests pass figures such as 123 that have nothing
// to do with the archive's real length.
ModuleDescriptor Module(const std::string& name, std::int64_t size) {
  ModuleDescriptor m;
  m.Name = name;
  m.Size = size;
  m.PackageFile = "upd." + name + ".mod";
  return m;
}

class StagingTest : public testing::Test {
 protected:
  StagingTest() : source(dir / "source", host) {
    test::UseFoldersBelow(dir.path().string(), settings);
  }
  std::string Ini() const { return settings.systemFolder + "KALVORA.INI"; }
  std::string Source(const std::string& rel) const { return dir / ("source/" + rel); }

  TempDir dir;
  SharedSettings settings;
  RecordingHost host;
  RunFlags flags;
  test::FolderSource source;
};

TEST_F(StagingTest, StagePackageUnpacksIntoTheModuleFolder) {
  WriteZip(settings.updateFolder + "upd.0007.mod", {{"update.cmd", "copy a <q-dox>"}, {"a", "1"}});
  ModuleDescriptor m = Module("0007", 123);
  StagePackage(m, settings, host);
  EXPECT_EQ(FilesBelow(settings.stagingFolder + "0007"),
            (std::vector<std::string>{"a", "update.cmd"}));
  // The logged size is the descriptor's 123, not the length of the file on disk.
  EXPECT_EQ(host.Lines().at(0), " - upd.0007.mod méret:123 byte");
}

TEST_F(StagingTest, StagePackageFailsOnADamagedPackage) {
  WriteFile(settings.updateFolder + "upd.0007.mod", "not a zip");
  ModuleDescriptor m = Module("0007", 9);
  EXPECT_THROW(StagePackage(m, settings, host), Error);
}

// A manifest entry for the file as it stands.
SourceManifest ManifestOf(const std::string& name, const std::string& file) {
  // Size and hash are taken at the time of the call, so rewriting the file afterwards makes the
  // manifest stale. The test below relies on this.
  SourceManifest manifest;
  manifest.files.push_back(
      {name, static_cast<std::int64_t>(fs::file_size(file)), Sha256FileHex(file)});
  return manifest;
}

// With a signed source the package is unpacked from a copy checked while it was made: a
// cached file changed after its check is refused, and one swapped after the copy was made
// changes nothing of what is unpacked. No private copy stays either way.
TEST_F(StagingTest, SignedPackageIsUnpackedFromTheCheckedBytes) {
  const std::string archive = settings.updateFolder + "upd.0007.mod";
  WriteZip(archive, {{"update.cmd", "copy a <q-dox>"}, {"a", "signed"}});
  const SourceManifest manifest = ManifestOf("upd.0007.mod", archive);
  const ModuleDescriptor m = Module("0007", 123);
  // Names whatever lies directly in the staging folder besides the module's own folder. Unlike
  // FilesBelow it also sees a folder that is empty.
  const auto privateFolders = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(settings.stagingFolder))
      if (entry.path().filename().string() != "0007") names.push_back(entry.path().filename());
    return names;
  };

  {
    // The copy is taken while the archive still matches its manifest. The archive is then
    // overwritten, but extraction reads copy.Path(), so "signed" must come out. The block ends the
    // copy's life before the check that nothing private remains.
    VerifiedCopy copy(archive, m.PackageFile, manifest, settings.stagingFolder);
    WriteZip(archive, {{"update.cmd", "copy a <q-dox>"}, {"a", "swapped"}});
    ExtractPackage(copy.Path(), settings.stagingFolder + "0007/", {"*.*"}, host, "852");
  }
  EXPECT_EQ(ReadFile(settings.stagingFolder + "0007/a"), "signed");
  EXPECT_EQ(privateFolders(), std::vector<std::string>{});

  // Clears the first extraction, so that any file found after the refusal could only come from
  // StagePackage.
  fs::remove_all(settings.stagingFolder + "0007");
  try {
    // The manifest still describes the "signed" archive while the cache now holds "swapped".
    StagePackage(m, settings, host, &manifest);
    FAIL() << "a package that differs from its manifest was unpacked";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A(z) upd.0007.mod csomag eltér az aláírt tartalomjegyzéktől!");
  }
  EXPECT_EQ(FilesBelow(settings.stagingFolder), std::vector<std::string>{});
  EXPECT_EQ(privateFolders(), std::vector<std::string>{});

  // Size and hash fit the file here; only the name differs, so the refusal comes from the missing
  // entry.
  const SourceManifest other = ManifestOf("upd.0008.mod", archive);
  EXPECT_THROW(StagePackage(m, settings, host, &other), Error);  // not in the manifest
  // A manifest made from the present bytes is accepted, which shows that the refusals above came
  // from the mismatch and not from the archive.
  const SourceManifest now = ManifestOf("upd.0007.mod", archive);
  StagePackage(m, settings, host, &now);
  EXPECT_EQ(ReadFile(settings.stagingFolder + "0007/a"), "swapped");
  EXPECT_EQ(privateFolders(), std::vector<std::string>{});
}

// A signed package that no other user may write is held and checked through one
// descriptor: nothing is copied. One that another user may write is copied privately.
TEST_F(StagingTest, SignedPackageOthersCannotWriteIsNotCopied) {
  const std::string archive = settings.updateFolder + "upd.0007.mod";
  WriteZip(archive, {{"update.cmd", "copy a <q-dox>"}, {"a", "signed"}});
  const SourceManifest manifest = ManifestOf("upd.0007.mod", archive);
  const struct {
    mode_t mode;
    bool copied;
  } cases[] = {{0644, false}, {0400, false}, {0664, true}, {0606, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(archive.c_str(), c.mode), 0);
    VerifiedCopy copy(archive, "upd.0007.mod", manifest, settings.stagingFolder);
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(settings.stagingFolder)) {
      (void)entry;
      ++folders;
    }
    EXPECT_EQ(folders, c.copied ? 1u : 0u) << std::oct << c.mode;
    EXPECT_EQ(ReadFile(copy.Path()), ReadFile(archive)) << std::oct << c.mode;
  }
}

// A package found to match while the run fetched it is not read again to be unpacked, as
// long as it is the very file, unchanged; one put in its place since is checked again.
TEST_F(StagingTest, SignedPackageCheckedOnArrivalIsNotReadAgain) {
  const std::string archive = settings.updateFolder + "upd.0007.mod";
  WriteZip(archive, {{"update.cmd", "copy a <q-dox>"}, {"a", "signed"}});
  SourceManifest manifest = ManifestOf("upd.0007.mod", archive);
  const std::string right = manifest.files[0].sha256;
  // A digest that no longer fits: only the remembered check lets the file through.
  manifest.files[0].sha256 = std::string(64, '0');
  struct stat status;
  ASSERT_EQ(stat(archive.c_str(), &status), 0);
  manifest.checked->Remember("upd.0007.mod", status);
  EXPECT_NO_THROW(VerifiedCopy(archive, "upd.0007.mod", manifest, settings.stagingFolder));
  // Another file under the name: read, and refused by the digest.
  WriteZip(archive + ".new", {{"update.cmd", "copy a <q-dox>"}, {"a", "other"}});
  fs::rename(archive + ".new", archive);
  manifest.files[0].sha256 = right;
  EXPECT_THROW(VerifiedCopy(archive, "upd.0007.mod", manifest, settings.stagingFolder), Error);
}

// One starting LastReg and what delivery should make of it. A null `lastRegAfter` stands for three
// expectations at once: false is returned, the flag stays unset and the INI keeps its bytes.
struct DeliveryCase {
  const char* name;
  const char* lastReg;                 // "" for the first run
  std::vector<std::string> delivered;  // files in the system folder afterwards
  const char* lastRegAfter;            // nullptr: the INI is left untouched
};

class DeliveryTest : public StagingTest, public testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryTest, DeliversEntriesNewerThanLastReg) {
  const auto& c = GetParam();
  // Directory order is not time order.
  const std::string archive = settings.stagingFolder + "RegNum/1234AB.mod";
  // The newest entry stands in the middle, so neither the first nor the last one gives the right
  // LastReg. The seconds are even because ZIP's DOS times advance in steps of two.
  WriteZip(archive, {{"b.txt", "b", Local(2024, 3, 5, 10, 0, 2)},
                     {"docs/c.txt", "c", Local(2024, 3, 6, 8, 30, 0)},
                     {"a.txt", "a", Local(2024, 3, 1, 9, 0, 0)}});
  // sysData and LastUpd are there to be preserved: the delivery may rewrite LastReg and add
  // UpdDate, but must keep the other values.
  const std::string ini =
      "[system]\r\nsysData=x.fdb\r\n[update]\r\nLastReg=" + std::string(c.lastReg) +
      "\r\nLastUpd=0042\r\n";
  WriteFile(Ini(), ini);
  bool delivered = DeliverInstallationPackage(archive, settings, host, flags);
  EXPECT_EQ(delivered, c.lastRegAfter != nullptr);
  EXPECT_EQ(flags.UpdateApplied, delivered);
  std::vector<std::string> expected = c.delivered;
  // The INI lies in the system folder itself, so it shows up in the listing even when nothing is
  // delivered.
  expected.push_back("KALVORA.INI");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(settings.systemFolder), expected);
  if (!c.lastRegAfter) {
    EXPECT_EQ(ReadFile(Ini()), ini);
    return;
  }
  IniFile file(Ini());
  EXPECT_EQ(file.ReadString("update", "LastReg", ""), c.lastRegAfter);
  EXPECT_EQ(file.ReadString("update", "LastUpd", ""), "0042");
  EXPECT_FALSE(file.ReadString("update", "UpdDate", "").empty());
  EXPECT_EQ(file.ReadString("system", "sysData", ""), "x.fdb");
  // The settings in memory must follow the INI, or later steps of the same run would work with the
  // old time.
  EXPECT_EQ(settings.lastReg, c.lastRegAfter);
}

// An entry must be strictly newer than LastReg. At 10:00:00 b.txt, stamped 10:00:02, is delivered;
// at 10:00:02 it is equal and stays out, leaving docs/c.txt. Whenever something is delivered,
// LastReg moves to the newest entry, 08:30:00 on 6 March.
INSTANTIATE_TEST_SUITE_P(
    Staging, DeliveryTest,
    testing::Values(
        DeliveryCase{"FirstRun", "", {"a.txt", "b.txt", "docs/c.txt"}, "2024.03.06 08:30:00"},
        DeliveryCase{
            "SomeNewer", "2024.03.05 10:00:00", {"b.txt", "docs/c.txt"}, "2024.03.06 08:30:00"},
        DeliveryCase{"OnlyTheNewest", "2024.03.05 10:00:02", {"docs/c.txt"}, "2024.03.06 08:30:00"},
        DeliveryCase{"AllOlder", "2024.03.06 08:30:00", {}, nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plq
