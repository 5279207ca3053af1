/*
 * Checks how program files are set aside under a backup name and how those backups are settled
 * afterwards. The name mapping is tested as pure text in both directions; the other tests work on
 * real files in a temporary folder and compare what is left there with the lines a recording host
 * collected. A backup is settled in one of two ways: it is deleted if a file with the original
 * name exists again, otherwise it is renamed back.
 */
#include "journal/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "packages/package_fixtures.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;

struct NameCase {
  const char* file;
  const char* backup;
  const char* restored;
};

class BackupNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(BackupNameTest, RoundTrips) {
  EXPECT_EQ(BackupName(GetParam().file), GetParam().backup);
  EXPECT_EQ(RestoredName(GetParam().backup), GetParam().restored);
}

// Only a dot in the last path component starts an extension, and the last such dot counts:
// "/s/a.b.dll" gives "a.b.~dll", while the dot in "/s.d/readme" is ignored.
INSTANTIATE_TEST_SUITE_P(Backups, BackupNameTest,
                         testing::Values(NameCase{"/s/prog.exe", "/s/prog.~exe", "/s/prog.exe"},
                                         NameCase{"/s/a.b.dll", "/s/a.b.~dll", "/s/a.b.dll"},
                                         // No trailing dot is left on this platform.
                                         NameCase{"/s/readme", "/s/readme.~", "/s/readme"},
                                         NameCase{"/s.d/readme", "/s.d/readme.~", "/s.d/readme"},
                                         NameCase{"plq", "plq.~", "plq"}));

// GoogleTest builds a new fixture for each test, so log lines and files never carry over between
// tests.
class BackupTest : public testing::Test {
 protected:
  std::string At(const std::string& rel) const { return dir / rel; }
  TempDir dir;
  RecordingHost host;
};

TEST_F(BackupTest, SecondBackupReplacesTheFirst) {
  WriteFile(At("prog.exe"), "first");
  ASSERT_TRUE(BackupFile(At("prog.exe"), host));
  WriteFile(At("prog.exe"), "second");
  ASSERT_TRUE(BackupFile(At("prog.exe"), host));
  // The backup is a rename, not a copy, so the original name is free afterwards.
  EXPECT_FALSE(fs::exists(At("prog.exe")));
  EXPECT_EQ(ReadFile(At("prog.~exe")), "second");
  EXPECT_EQ(host.Lines(),
            (std::vector<std::string>{" - " + At("prog.exe"), " - " + At("prog.exe")}));
}

TEST_F(BackupTest, ReadOnlyProgramFileBecomesWritable) {
  WriteFile(At("prog.exe"), "p");
  // A rename keeps the mode, so the write bit expected below must come from BackupFile itself.
  chmod(At("prog.exe").c_str(), 0444);
  ASSERT_TRUE(BackupFile(At("prog.exe"), host));
  EXPECT_TRUE(test::ModeOf(At("prog.~exe")) & S_IWUSR);
}

TEST_F(BackupTest, FailedRenameIsLogged) {
  EXPECT_FALSE(BackupFile(At("missing.exe"), host));
  EXPECT_EQ(host.Lines(),
            (std::vector<std::string>{"Hiba! Az állomány nem átnevezhető!", At("missing.exe")}));
  EXPECT_TRUE(host.Bold(0));
  EXPECT_FALSE(host.Bold(1));
}

TEST_F(BackupTest, BackupFilesRenamesMatchingFilesUnderOneHeader) {
  WriteFile(At("a.exe"), "a");
  // The pattern "*.exe" has to match regardless of case, and the extension keeps its case in
  // "B.~EXE".
  WriteFile(At("B.EXE"), "b");
  WriteFile(At("c.dll"), "c");
  fs::create_directories(At("d.exe"));
  BackupFiles(At("*.exe"), host);
  EXPECT_EQ(test::FilesBelow(dir.path()), (std::vector<std::string>{"B.~EXE", "a.~exe", "c.dll"}));
  auto lines = host.Lines();
  // The header plus one line for each of the two renamed files; the folder d.exe matches the
  // pattern but gets no line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Állományok átnevezése: ");
  EXPECT_EQ(host.ranges.back(), (std::pair<std::int64_t, std::int64_t>{0, 2}));
  EXPECT_EQ(host.positions.back(), 2);
  EXPECT_GT(host.events, 0);
}

TEST_F(BackupTest, BackupFilesWithoutMatchWritesNoHeader) {
  WriteFile(At("c.dll"), "c");
  BackupFiles(At("*.exe"), host);
  EXPECT_TRUE(host.Lines().empty());
}

TEST_F(BackupTest, ResolveBackupsDropsReplacedAndRestoresTheRest) {
  WriteFile(At("new.exe"), "replaced by a script");
  WriteFile(At("new.~exe"), "old new");
  WriteFile(At("kept.~exe"), "kept");
  WriteFile(At("readme.~"), "readme");
  WriteFile(At("a.~b.txt"), "not a backup");  // its own extension is ".txt"
  ResolveBackups(dir.path().string() + "/", host);
  EXPECT_EQ(test::FilesBelow(dir.path()),
            (std::vector<std::string>{"a.~b.txt", "kept.exe", "new.exe", "readme"}));
  EXPECT_EQ(ReadFile(At("new.exe")), "replaced by a script");
  EXPECT_EQ(ReadFile(At("kept.exe")), "kept");
  auto lines = host.Lines();
  // The header, then kept and readme; deleting new.~exe is not logged.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Állományok átnevezése: ");
  EXPECT_EQ(lines[1].substr(0, 3), " - ");
}

TEST_F(BackupTest, ResolveBackupsOfReplacedFilesOnlyLogsNothing) {
  WriteFile(At("prog.exe"), "new");
  WriteFile(At("prog.~exe"), "old");
  ResolveBackups(dir.path().string() + "/", host);
  EXPECT_FALSE(fs::exists(At("prog.~exe")));
  EXPECT_TRUE(host.Lines().empty());
}

TEST_F(BackupTest, ResolveBackupRestoresWhenNothingReplacedTheFile) {
  WriteFile(At("prog.exe"), "old");
  BackupFile(At("prog.exe"), host);
  // Takes the original name, not the backup's, and finds the backup from it.
  ASSERT_TRUE(ResolveBackup(At("prog.exe"), host));
  EXPECT_EQ(ReadFile(At("prog.exe")), "old");
  EXPECT_FALSE(fs::exists(At("prog.~exe")));
  EXPECT_EQ(host.Lines().back(), " - " + At("prog.~exe"));
}

}  // namespace
}  // namespace plq
