#include "run/updater_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "installation_fixture.h"
#include "packages/package_fixtures.h"
#include "packages/staging.h"
#include "platform/error.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// The replacement as the run carries it out: "PLQ.mod" fetched, then installed.
class ReplaceUpdaterTest : public testing::Test {
 protected:
  ReplaceUpdaterTest() : source(dir / "source", host) {
    test::UseFoldersBelow(dir.path().string(), settings);
    WriteFile(Program(), "old program");
    chmod(Program().c_str(), 0755);
  }
  std::string Source(const std::string& rel) const { return dir / ("source/" + rel); }
  std::string Program() const { return settings.updaterFolder + "plq"; }
  void Replace() {
    ReplaceUpdater(settings, FetchUpdaterPackage(settings, source, host), host, flags, Program());
  }

  TempDir dir;
  SharedSettings settings;
  RecordingHost host;
  RunFlags flags;
  test::FolderSource source;
};

TEST_F(ReplaceUpdaterTest, PutsTheNewProgramInPlace) {
  WriteZip(Source("PLQ.mod"), {{"PLQ", "new program"}, {"readme.txt", "r"}});
  Replace();
  EXPECT_EQ(ReadFile(Program()), "new program");
  EXPECT_EQ(test::ModeOf(Program()) & 0777, 0755u);
  EXPECT_FALSE(fs::exists(Program() + ".~"));
  EXPECT_TRUE(flags.UpdateApplied);
  auto lines = host.Lines();
  EXPECT_EQ(lines.front(), " - PLQ.mod");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "A frissítő program cseréje megtörtént!");
  EXPECT_EQ(lines.back(), "Lépjen ki, majd indítsa újra a frissítő programot!");
}

struct FailedReplaceCase {
  const char* name;
  std::vector<ZipItem> package;  // empty: no PLQ.mod at the source
  bool damage;
};

class FailedReplaceTest : public ReplaceUpdaterTest,
                          public testing::WithParamInterface<FailedReplaceCase> {};

TEST_P(FailedReplaceTest, KeepsTheOldProgramAndStops) {
  const auto& c = GetParam();
  if (!c.package.empty()) WriteZip(Source("PLQ.mod"), c.package);
  if (c.damage) {
    std::string bytes = ReadFile(Source("PLQ.mod"));
    WriteFile(Source("PLQ.mod"), bytes.substr(0, bytes.size() - 30));
  }
  EXPECT_THROW(Replace(), SilentAbort);
  EXPECT_EQ(ReadFile(Program()), "old program");
  EXPECT_FALSE(fs::exists(Program() + ".~"));
  EXPECT_FALSE(flags.UpdateApplied);
  auto lines = host.Lines();
  if (c.package.empty()) {
    // The source's failure block ends the log, without a line of the replacement's own.
    EXPECT_EQ(lines.back(), "Missing file: " + Source("PLQ.mod"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
  } else {
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 3], "Hiba! Sikertelen kibontás!");
    EXPECT_EQ(lines[lines.size() - 2], settings.stagingFolder + "PLQ.mod");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Updater, FailedReplaceTest,
    testing::Values(FailedReplaceCase{"NoPackage", {}, false},
                    FailedReplaceCase{"NoProgramInside", {{"other", "x"}}, false},
                    FailedReplaceCase{"Damaged", {{"plq", std::string(4000, 'n')}}, true}),
    [](const auto& info) { return info.param.name; });

// The whole run over a real source without "PLQ.mod": the download's failure block names the
// file and its reason once, and the run stops before anything is replaced.
TEST(ReplaceUpdaterRun, AMissingReplacementIsLoggedOnce) {
  test::TestInstallation t;
  t.Publish(test::TestInstallation::DefaultModules(), {"PLQ frissítő v: 2.0.0.0"});
  const test::RunResult r = t.Run();
  EXPECT_NE(r.status, 0);
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  const auto failed = std::find(r.lines.begin(), r.lines.end(), "Hiba! Sikertelen letöltés!");
  ASSERT_NE(failed, r.lines.end()) << all;
  ASSERT_GE(r.lines.end() - failed, 3) << all;
  EXPECT_EQ(*(failed - 2), " - PLQ.mod") << all;
  EXPECT_EQ(*(failed - 1), "") << all;
  EXPECT_TRUE(failed[1].ends_with("PLQ.mod")) << all;
  const std::string reason = failed[2];
  EXPECT_NE(reason.find("PLQ.mod"), std::string::npos) << all;
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), reason), 1) << all;
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "A frissítő program cseréje megtörtént!"),
            0);
}

}  // namespace
}  // namespace plq
