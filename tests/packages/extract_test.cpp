/*
 * Runs package extraction end to end: a test writes a small zip into its own temporary folder, has
 * ExtractPackage unpack it into a target folder beside it, then checks the files on disk, the
 * progress a RecordingHost received, or the Error thrown. The gauge arithmetic and the log lines
 * are tested first on ZipProgress alone, without an archive. Parameterised suites repeat one
 * scenario over a table of cases, some of them with the in-place flag both off and on. The fixture
 * does not create the target, so finding it absent after a refusal shows that nothing was written
 * there.
 */
#include "packages/extract.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/zip_progress.h"
#include "package_fixtures.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;

// The gauge runs from 1 to 10001: position is 1 plus done * 10000 / total, rounded to the nearest
// whole number with exact halves going to the even one. A total of 0 counts as finished and gives
// 10001, whatever done is.
struct GaugeCase {
  std::int64_t done, total, position;
};

class GaugeTest : public testing::TestWithParam<GaugeCase> {};

TEST_P(GaugeTest, RoundsHalvesToEven) {
  EXPECT_EQ(ZipProgress::GaugePosition(GetParam().done, GetParam().total), GetParam().position);
}

// The last row would overflow if done were multiplied by 10000 in 64 bits. Its share is a hair
// under one half, so 4999.99... rounds to 5000 and the position is 5001.
INSTANTIATE_TEST_SUITE_P(Extract, GaugeTest,
                         testing::Values(GaugeCase{0, 0, 10001}, GaugeCase{5, 0, 10001},
                                         GaugeCase{0, 100, 1}, GaugeCase{100, 100, 10001},
                                         GaugeCase{1, 20000, 1},  // 0.5 -> 0
                                         GaugeCase{3, 20000, 3},  // 1.5 -> 2
                                         GaugeCase{5, 20000, 3},  // 2.5 -> 2
                                         GaugeCase{1, 3, 3334},   // 3333.33
                                         GaugeCase{2, 3, 6668},   // 6666.67
                                         // 64-bit counters: beyond 2 GiB, and beyond 2^63/10^4.
                                         GaugeCase{3000000000, 6000000000, 5001},
                                         GaugeCase{INT64_MAX / 2, INT64_MAX, 5001}));

// ProgressUpdate carries the bytes added since the last one, not a running sum: with a total of 4,
// an update of 1 gives 2501 and a further 3 completes the 4 and gives 10001. The total itself puts
// the gauge at 1, and EndOfBatch moves nothing here.
TEST(ZipProgress, DrivesTheGaugeAndLogsNewFiles) {
  RecordingHost host;
  ZipProgress progress(host);
  progress.OnProgress(ProgressKind::TotalSize2Process, "", 4);
  progress.OnProgress(ProgressKind::NewFile, "sub/a.txt", 4);
  progress.OnProgress(ProgressKind::ProgressUpdate, "", 1);
  progress.OnProgress(ProgressKind::ProgressUpdate, "", 3);
  progress.OnProgress(ProgressKind::EndOfBatch, "", 0);
  EXPECT_EQ(host.ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 10001}}));
  EXPECT_EQ(host.positions, (std::vector<std::int64_t>{1, 2501, 10001}));
  EXPECT_EQ(host.Lines(),
            (std::vector<std::string>{"   FileName: sub/a.txt", "   Uncompressed size: 4 byte"}));
  // Only the line with the file name is bold, not the one with its size.
  EXPECT_TRUE(host.Bold(0));
  EXPECT_FALSE(host.Bold(1));
}

class ExtractTest : public testing::Test {
 protected:
  std::string Zip() const { return dir / "p.mod"; }
  // Ends in a slash so that tests can append an entry name directly. The folder is not made here;
  // a test that needs something in it beforehand has to put it there.
  std::string Target() const { return dir / "target/"; }
  TempDir dir;
  RecordingHost host;
};

// Four entries but a result of 3, because the folder entry is not counted. The backslash in
// Sub\b.txt has to act as a folder separator, and the stored time of dir/c.txt has to reach the
// file.
TEST_F(ExtractTest, RestoresFoldersAndOverwrites) {
  WriteZip(Zip(), {{"a.txt", "new a"},
                   {"Sub\\b.txt", "b"},
                   ZipItem::Folder("empty/"),
                   {"dir/c.txt", "c", 1600000000}});
  WriteFile(Target() + "a.txt", "old a");
  // A read-only file already in the target must not stop the entry of the same name from replacing
  // it.
  chmod((Target() + "a.txt").c_str(), 0444);
  EXPECT_EQ(ExtractPackage(Zip(), Target(), {"*.*"}, host), 3);
  EXPECT_EQ(FilesBelow(Target()), (std::vector<std::string>{"Sub/b.txt", "a.txt", "dir/c.txt"}));
  // FilesBelow lists files only, so the empty folder needs a check of its own.
  EXPECT_TRUE(fs::is_directory(Target() + "empty"));
  EXPECT_EQ(ReadFile(Target() + "a.txt"), "new a");
  struct stat st;
  ASSERT_EQ(stat((Target() + "dir/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(host.positions.back(), 10001);
}

// The entry says sub but the disk has SUB: the file must go into the existing folder, with no
// second folder differing only in case.
TEST_F(ExtractTest, UsesExistingFoldersWhateverTheirCase) {
  WriteZip(Zip(), {{"sub/b.txt", "b"}});
  fs::create_directories(Target() + "SUB");
  ExtractPackage(Zip(), Target(), {"*.*"}, host);
  EXPECT_EQ(FilesBelow(Target()), std::vector<std::string>{"SUB/b.txt"});
}

// A folder where an entry's file would go fails the unpacking with the entry's name, in the
// staging folder (new files made under their names) as in any other; the files unpacked
// before it go again, the folder stays.
class FolderInTheWayTest : public testing::TestWithParam<bool> {};

TEST_P(FolderInTheWayTest, FailsNamingTheEntryAndKeepsTheFolder) {
  TempDir dir;
  RecordingHost host;
  const std::string target = dir / "target/";
  // The folder in the way is itself not empty, so the check on inner below also shows that its
  // contents were left alone.
  fs::create_directories(target + "sub/b.txt/inner");
  // The order matters: a.txt is unpacked before the failing entry, which gives the extraction
  // something to take back.
  WriteZip(dir / "p.mod", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
  try {
    ExtractPackage(dir / "p.mod", target, {"*.*"}, host, kDosNameCodePage, GetParam());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"sub/b.txt\": azonos nevű könyvtár áll a helyén"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_directory(target + "sub/b.txt/inner"));
  EXPECT_FALSE(fs::exists(target + "a.txt"));
  // The log names the files unpacked, not the one that could not be.
  for (const auto& line : host.Lines()) EXPECT_EQ(line.find("b.txt"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Extract, FolderInTheWayTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "InPlace" : "Replacing"; });

// Which file an entry lands in when names differ only in letter case: a name spelled as on
// disk keeps its own file; another spelling takes the smallest one on disk, or that of the
// first entry that made the file.
struct SpellingCase {
  // Also becomes the test's name, so it must be unique in its table and hold only letters, digits
  // and underscores, as GoogleTest demands.
  const char* name;
  std::vector<std::pair<std::string, std::string>> onDisk;
  std::vector<ZipItem> entries;
  bool inPlace;
  // Compared as an exact list with what FilesBelow returns, so it must be in byte order, where
  // capitals come first: Data.txt before data.txt.
  std::vector<std::pair<std::string, std::string>> expected;  // every file below, by name
};

class SpellingTest : public testing::TestWithParam<SpellingCase> {};

// Names and contents are compared together, since either alone could mislead. When Readme.txt and
// then README.TXT are unpacked, one file must remain with the first entry's name and the second
// entry's bytes. The tables need a file system that tells Data.txt from data.txt.
TEST_P(SpellingTest, EntryLandsInTheFileOfItsName) {
  const SpellingCase& c = GetParam();
  TempDir dir;
  RecordingHost host;
  const std::string target = dir / "target/";
  for (const auto& [name, bytes] : c.onDisk) WriteFile(target + name, bytes);
  WriteZip(dir / "p.mod", c.entries);
  ExtractPackage(dir / "p.mod", target, {"*.*"}, host, kDosNameCodePage, c.inPlace);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& name : FilesBelow(target)) found.emplace_back(name, ReadFile(target + name));
  EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Extract, SpellingTest,
    testing::Values(SpellingCase{"ExactNameAmongTwoOnDisk",
                                 {{"Data.txt", "D"}, {"data.txt", "d"}},
                                 {{"data.txt", "new"}},
                                 false,
                                 {{"Data.txt", "D"}, {"data.txt", "new"}}},
                    SpellingCase{"OtherSpellingTakesTheSmallestOnDisk",
                                 {{"data.txt", "d"}, {"Data.txt", "D"}},
                                 {{"DATA.TXT", "new"}},
                                 false,
                                 {{"Data.txt", "new"}, {"data.txt", "d"}}},
                    SpellingCase{"LaterEntryTakesTheFirstEntrysFile",
                                 {},
                                 {{"Readme.txt", "first"}, {"README.TXT", "second"}},
                                 false,
                                 {{"Readme.txt", "second"}}},
                    SpellingCase{"LaterEntryReplacesAFileWrittenInPlace",
                                 {},
                                 {{"sub/Readme.txt", "first"}, {"SUB/readme.TXT", "second"}},
                                 true,
                                 {{"sub/Readme.txt", "second"}}},
                    SpellingCase{"FolderSpelledOnDiskWhateverTheEntry",
                                 {{"Sub/a.txt", "a"}},
                                 {{"sub/b.txt", "b"}, {"SUB/c.txt", "c"}},
                                 true,
                                 {{"Sub/a.txt", "a"}, {"Sub/b.txt", "b"}, {"Sub/c.txt", "c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Patterns ignore letter case both ways, and *.exe also reaches into subfolders, where it finds
// bin/y.exe. The two runs use separate folders so that the files of the first cannot appear in the
// second's list.
TEST_F(ExtractTest, ExtractsOnlyTheSpecifiedEntries) {
  WriteZip(Zip(), {{"update.ini", "i"}, {"x.EXE", "x"}, {"bin/y.exe", "y"}, {"z.txt", "z"}});
  ExtractPackage(Zip(), Target() + "one", {"UPDATE.INI"}, host);
  EXPECT_EQ(FilesBelow(Target() + "one"), std::vector<std::string>{"update.ini"});
  ExtractPackage(Zip(), Target() + "exe", {"*.exe"}, host);
  EXPECT_EQ(FilesBelow(Target() + "exe"), (std::vector<std::string>{"bin/y.exe", "x.EXE"}));
}

// Checks just the owner's execute bit, which a usual umask leaves alone; WriteModeTest compares
// the whole mode.
TEST_F(ExtractTest, KeepsStoredUnixPermissions) {
  WriteZip(Zip(), {ZipItem("run.sh", "#!/bin/sh").WithMode(0755)});
  ExtractPackage(Zip(), Target(), {"*.*"}, host);
  EXPECT_TRUE(test::ModeOf(Target() + "run.sh") & S_IXUSR);
}

// Two empty entries make a total of 0, for which no share can be computed. The gauge must still
// leave its starting 1 and end full at 10001.
TEST_F(ExtractTest, EmptyFilesFillTheGauge) {
  WriteZip(Zip(), {{"a", ""}, {"b", ""}});
  ExtractPackage(Zip(), Target(), {"*.*"}, host);
  EXPECT_EQ(host.positions, (std::vector<std::int64_t>{1, 10001, 10001}));
}

// Entry names as packers store them: with the UTF-8 flag, or in a DOS code page without it.
struct NameCase {
  const char* name;
  ZipItem entry;
  std::string readAs;  // the code page the extraction takes for names without the flag
  std::string file;    // the file written
};

// Adds WithParamInterface to ExtractTest instead of using TestWithParam, because that would bring
// in testing::Test a second time.
class EntryNameTest : public ExtractTest, public testing::WithParamInterface<NameCase> {};

TEST_P(EntryNameTest, ArrivesUnderItsOwnName) {
  WriteZip(Zip(), {GetParam().entry});
  ExtractPackage(Zip(), Target(), {"*.*"}, host, GetParam().readAs);
  EXPECT_EQ(FilesBelow(Target()), std::vector<std::string>{GetParam().file});
  // The patterns of a script meet the same name.
  fs::remove_all(Target());
  // The target was emptied first, so the file found now can only come from this run, where the
  // decoded name itself served as the pattern.
  ExtractPackage(Zip(), Target(), {GetParam().file}, host, GetParam().readAs);
  EXPECT_EQ(FilesBelow(Target()), std::vector<std::string>{GetParam().file});
}

// In the Utf8Flag row CP852 is passed as well but must not be applied to the name, while the Ascii
// row has the same bytes either way. The folder row combines a backslash with accented letters, so
// decoding and splitting both have to work.
INSTANTIATE_TEST_SUITE_P(
    Extract, EntryNameTest,
    testing::Values(
        NameCase{"WindowsHungarian", ZipItem("szerződés.rtf", "x").PackedOnWindows(), "CP852",
                 "szerződés.rtf"},
        NameCase{"WindowsHungarianFolder", ZipItem("Sablonok\\Űrlap ő.rtf", "x").PackedOnWindows(),
                 "CP852", "Sablonok/Űrlap ő.rtf"},
        NameCase{"WindowsOtherCodePage", ZipItem("søknad.txt", "x").PackedOnWindows("CP850"),
                 "CP850", "søknad.txt"},
        NameCase{"Utf8Flag", ZipItem("szerződés.rtf", "x"), "CP852", "szerződés.rtf"},
        NameCase{"Ascii", ZipItem("plain.txt", "x").PackedOnWindows(), "CP852", "plain.txt"}),
    [](const auto& info) { return info.param.name; });

// The name holds accented letters, so it cannot be read without the code page. The error has to
// come before the target folder is made.
TEST_F(ExtractTest, UnknownNameCodePageIsAnError) {
  WriteZip(Zip(), {ZipItem("szerződés.rtf", "x").PackedOnWindows()});
  EXPECT_THROW(ExtractPackage(Zip(), Target(), {"*.*"}, host, "CP99999"), Error);
  EXPECT_FALSE(fs::exists(Target()));
}

struct HostileCase {
  const char* name;
  ZipItem bad;
};

class HostileArchiveTest : public ExtractTest, public testing::WithParamInterface<HostileCase> {};

// The bad entry stands third, after two good ones. If names were checked one by one while
// unpacking, good.txt would already be on disk when the error came, so the whole list has to be
// checked first. The message must quote the name exactly as the archive holds it.
TEST_P(HostileArchiveTest, IsRefusedBeforeAnythingIsWritten) {
  const ZipItem& bad = GetParam().bad;
  WriteZip(Zip(), {{"good.txt", "g"}, {"sub/good.txt", "g"}, bad, {"late.txt", "l"}});
  try {
    ExtractPackage(Zip(), Target(), {"*.*"}, host);
    FAIL() << "not refused";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(bad.name), std::string::npos) << e.what();
  }
  // Nothing inside the target (which is not even created), nothing beside it.
  EXPECT_FALSE(fs::exists(Target()));
  // From target/, a name such as ../evil.txt would land right beside p.mod, which is why the whole
  // temporary folder is listed and not just the target.
  EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"p.mod"});
}

INSTANTIATE_TEST_SUITE_P(
    Extract, HostileArchiveTest,
    testing::Values(HostileCase{"DotDot", {"../evil.txt", "e"}},
                    HostileCase{"DotDotInside", {"a/../../evil.txt", "e"}},
                    HostileCase{"BackslashDotDot", {"a\\..\\..\\evil.txt", "e"}},
                    HostileCase{"Absolute", {"/tmp/evil.txt", "e"}},
                    HostileCase{"DrivePrefix", {"C:\\evil.txt", "e"}},
                    HostileCase{"DriveRelative", {"c:evil.txt", "e"}},
                    HostileCase{"Symlink", ZipItem::Symlink("link", "/etc")},
                    // Thirty thousand levels: refused at once.
                    HostileCase{"DeeperThanTheSystemAllows",
                                {[] {
                                   // Gives a name of 60005 characters: 30000 times two, plus five
                                   // for x.txt. That still fits the 16-bit name length of a zip
                                   // entry, so the archive can be written.
                                   std::string deep;
                                   for (int i = 0; i < 30000; ++i) deep += "a/";
                                   return deep + "x.txt";
                                 }(),
                                 "e"}},
                    HostileCase{"NameLongerThanTheSystemAllows", {std::string(300, 'n'), "e"}}),
    [](const auto& info) { return info.param.name; });

// What the entries declare is weighed before anything is written: more than the ratio to the
// package's size allows (beyond the floor every package has), or more than the target's file
// system has free, is refused and leaves nothing behind; at the bound it is unpacked.
TEST_F(ExtractTest, DeclaredSizeBeyondTheRatioOrTheFreeSpaceIsRefused) {
  // One byte over the floor, 67108865 in all, the number the free-space message below must show.
  // Zeros compress to very little, so the package times a ratio of 1 stays under the floor and the
  // floor alone decides.
  const std::string zeros(kUnpackFloor + 1, '\0');
  WriteZip(Zip(), {{"zeros.bin", zeros}});
  // Using the size as its own ratio allows size times size bytes. Any package over 8192 bytes is
  // enough: 8193 * 8193 is 67125249, more than the 67108865 needed.
  const auto ratio = static_cast<std::uint64_t>(fs::file_size(Zip()));
  // With a ratio of 1 only the floor is allowed: one byte past it is refused. A ratio as large
  // as the package's size allows far more.
  try {
    ExtractPackage(Zip(), Target(), {"*.*"}, host, kDosNameCodePage, true, 1);
    FAIL() << "not refused";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("a csomag méretének több mint 1-szerese"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_EQ(ExtractPackage(Zip(), Target(), {"*.*"}, host, kDosNameCodePage, true, ratio), 1);
  EXPECT_EQ(fs::file_size(Target() + "zeros.bin"), zeros.size());
  fs::remove_all(Target());

  // A small file system: the same package does not fit.
  fs::create_directories(Target());
  // Without root, mount is not even tried. The ratio checks above have already run by then, so a
  // skip gives up only the free-space part.
  const bool mounted =
      geteuid() == 0 && mount("tmpfs", Target().c_str(), "tmpfs", 0, "size=1m") == 0;
  if (!mounted) GTEST_SKIP() << "cannot mount a tmpfs here (root needed)";
  try {
    ExtractPackage(Zip(), Target(), {"*.*"}, host, kDosNameCodePage, true, ratio);
    // ADD_FAILURE and not FAIL, which would return at once and leave the tmpfs mounted.
    ADD_FAILURE() << "not refused";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("a kibontáshoz 67108865 bájt kell"), std::string::npos)
        << e.what();
  }
  // Has to come before the unmount: afterwards the path shows the empty folder underneath, and the
  // check would pass whatever had been written.
  EXPECT_TRUE(FilesBelow(Target()).empty());
  // MNT_DETACH takes the mount out of the tree even if something still uses it, so the temporary
  // folder can be removed.
  umount2(Target().c_str(), MNT_DETACH);
}

// The counterpart of a/../../evil.txt above: here the path goes one level down and one up, never
// above the target, so the name resolves to b.txt and is not refused for its dots alone.
TEST_F(ExtractTest, DotDotThatStaysInsideIsAccepted) {
  WriteZip(Zip(), {{"a/../b.txt", "b"}});
  ExtractPackage(Zip(), Target(), {"*.*"}, host);
  EXPECT_EQ(FilesBelow(Target()), std::vector<std::string>{"b.txt"});
}

// Writing new files in place (the staging folder) ends exactly as the temporary files do,
// including an entry that comes twice, and a failure leaves only what was there before.
class WriteModeTest : public ExtractTest, public testing::WithParamInterface<bool> {};

// Five entries are counted but four files remain, as A.TXT falls on a.txt and replaces its content
// and time. kept.txt is there beforehand, so it shows that replacing an existing file works alike
// in both modes.
TEST_P(WriteModeTest, EndsAsTheTemporaryFilesDo) {
  WriteZip(Zip(), {{"a.txt", "first", 1500000000},
                   ZipItem("run.sh", "#!/bin/sh").WithMode(0750),
                   {"dir/c.txt", "c", 1600000000},
                   {"A.TXT", "second", 1550000000},
                   {"kept.txt", "new kept"}});
  WriteFile(Target() + "kept.txt", "old kept");
  chmod((Target() + "kept.txt").c_str(), 0400);
  EXPECT_EQ(ExtractPackage(Zip(), Target(), {"*.*"}, host, kDosNameCodePage, GetParam()), 5);
  EXPECT_EQ(FilesBelow(Target()),
            (std::vector<std::string>{"a.txt", "dir/c.txt", "kept.txt", "run.sh"}));
  // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process, and files made in between would get wider modes.
  const mode_t mask = umask(0);
  umask(mask);
  struct Expected {
    const char* file;
    std::string content;
    mode_t mode;
    std::time_t mtime;
  };
  // Modes are the stored ones less the umask: with 022, 0750 stays 0750, with 077 it becomes 0700.
  // The 0400 that kept.txt had does not survive. Entries written without a time are expected at
  // 1700000000.
  for (const Expected& e : {Expected{"a.txt", "second", 0644 & ~mask, 1550000000},
                            Expected{"run.sh", "#!/bin/sh", 0750 & ~mask, 1700000000},
                            Expected{"dir/c.txt", "c", 0644 & ~mask, 1600000000},
                            Expected{"kept.txt", "new kept", 0644 & ~mask, 1700000000}}) {
    SCOPED_TRACE(e.file);
    EXPECT_EQ(ReadFile(Target() + e.file), e.content);
    struct stat st;
    // An assertion that ends the test, since st would hold nothing usable if stat failed.
    ASSERT_EQ(stat((Target() + e.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.mode);
    EXPECT_EQ(st.st_mtime, e.mtime);
  }
}

// The damaged entry comes last, so three good ones are handled before the error shows. All of that
// must be undone: new.txt and the folder sub disappear, and a.txt holds its old text although its
// own entry was intact.
TEST_P(WriteModeTest, DamagedDataLeavesWhatWasThere) {
  const std::string payload(1000, 'p');
  // Stored without compression, so the payload stands in the archive byte for byte and can be
  // found and altered. Changing one byte keeps the lengths right and leaves the checksum as the
  // only sign of damage.
  WriteZip(Zip(), {ZipItem("new.txt", "fine").Stored(), ZipItem("sub/n.txt", "fine").Stored(),
                   ZipItem("a.txt", "fine").Stored(), ZipItem("b.txt", payload).Stored()});
  std::string bytes = ReadFile(Zip());
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 500] = 'X';  // the CRC no longer matches
  WriteFile(Zip(), bytes);
  WriteFile(Target() + "a.txt", "old");
  EXPECT_THROW(ExtractPackage(Zip(), Target(), {"*.*"}, host, kDosNameCodePage, GetParam()), Error);
  EXPECT_EQ(FilesBelow(Target()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(Target() + "a.txt"), "old");
  EXPECT_FALSE(fs::exists(Target() + "sub"));
}

INSTANTIATE_TEST_SUITE_P(Extract, WriteModeTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Temporary"; });

// A zip keeps its directory at the end, so cutting off the second half loses the list of entries,
// and the error comes before the target is made.
TEST_F(ExtractTest, TruncatedArchiveIsAnError) {
  WriteZip(Zip(), {{"a.txt", std::string(5000, 'a')}});
  std::string bytes = ReadFile(Zip());
  WriteFile(Zip(), bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(ExtractPackage(Zip(), Target(), {"*.*"}, host), Error);
  EXPECT_FALSE(fs::exists(Target()));
}

TEST_F(ExtractTest, MissingArchiveIsAnError) {
  EXPECT_THROW(ExtractPackage(dir / "none.mod", Target(), {"*.*"}, host), Error);
}

}  // namespace
}  // namespace plq
