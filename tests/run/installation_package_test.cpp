// The installation-specific package as the run fetches it: the preferred name, the fallback,
// and, from a signed source, a listed package that must arrive.
#include "run/installation_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../packages/package_fixtures.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"
#include "trust/source_manifest.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// One row of the table: what the source publishes and the manifest lists, and what the fetch must
// then return, unpack and log. Published and listed names are set apart so that a row can make the
// two disagree.
struct FetchCase {
  const char* name;
  std::vector<std::string> published;  // package files in the source's "RegNum" folder
  std::vector<std::string> listed;     // names in the manifest; empty: no manifest
  InstallationPackage result;
  bool delivered;      // "a.txt" in the system folder afterwards
  bool failureLogged;  // "Hiba! Sikertelen letöltés!" in the log
};

// GoogleTest builds a new fixture for each row, so the folders, the flags and the recorded log
// start fresh.
class InstallationPackageTest : public testing::TestWithParam<FetchCase> {
 protected:
  InstallationPackageTest() : source(dir / "source", host) {
    // The folder settings end in a slash because file names are appended to them as plain text, as
    // in the check for "a.txt" below.
    settings.updaterFolder = dir / "upd/";
    settings.stagingFolder = dir / "upd/updtmp/";
    settings.systemFolder = dir / "sys/";
    fs::create_directories(settings.stagingFolder);
    fs::create_directories(settings.systemFolder);
  }
  TempDir dir;
  SharedSettings settings;
  RecordingHost host;
  RunFlags flags;
  // Declared after `dir` and `host`, since members are built in declaration order and the
  // constructor passes both to it.
  test::FolderSource source;
};

TEST_P(InstallationPackageTest, FetchesWhatTheSourceHoldsAndTheManifestLists) {
  const FetchCase& c = GetParam();
  for (const std::string& file : c.published)
    WriteZip(dir / ("source/RegNum/" + file), {{"a.txt", "a"}});
  SourceManifest manifest;
  // The size of 1 is not that of the ZIP written above, yet a listed package is still expected to
  // arrive: these rows turn on names alone.
  for (const std::string& name : c.listed)
    manifest.files.push_back({name, 1, std::string(64, '0')});

  // An empty list becomes a null pointer, not an empty manifest, so "NoneListed" names
  // "update.mod" to get a manifest without any package.
  const InstallationPackage result = FetchInstallationPackage(
      "1234", "AB", settings, source, c.listed.empty() ? nullptr : &manifest, host, flags);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(fs::exists(settings.systemFolder + "a.txt"), c.delivered);
  EXPECT_EQ(flags.UpdateApplied, c.delivered);
  const auto lines = host.Lines();
  // Counted rather than searched for, so a failure logged twice fails too.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Hiba! Sikertelen letöltés!"),
            c.failureLogged ? 1 : 0);
}

// In "ListedButWithheld" the manifest promises 1234ab but the source holds only 1234.mod: the
// result is Failed, with no fallback to the unlisted name. Listed names are lower case, while the
// published files are not.
INSTANTIATE_TEST_SUITE_P(
    Names, InstallationPackageTest,
    testing::Values(
        FetchCase{
            "BothIdentifiers", {"1234AB.mod"}, {}, InstallationPackage::Delivered, true, false},
        FetchCase{
            "FirstIdentifierAlone", {"1234.mod"}, {}, InstallationPackage::Delivered, true, false},
        FetchCase{"NoneWithoutManifestIsSilent", {}, {}, InstallationPackage::None, false, false},
        FetchCase{
            "NoneListed", {"1234AB.mod"}, {"update.mod"}, InstallationPackage::None, false, false},
        FetchCase{"ListedButWithheld",
                  {"1234.mod"},
                  {"regnum/1234ab.mod"},
                  InstallationPackage::Failed,
                  false,
                  true},
        FetchCase{"OnlyTheListedNameIsTaken",
                  {"1234AB.mod", "1234.mod"},
                  {"regnum/1234.mod"},
                  InstallationPackage::Delivered,
                  true,
                  false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plq
