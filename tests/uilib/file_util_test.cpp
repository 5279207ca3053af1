/*
 * Checks the path, version record, file size and folder deletion helpers against real files in
 * temporary folders. The slash rule and the version reader run from tables of cases, the rest as
 * single tests. Version records are put together at run time, because one test reads the record
 * out of this very program and must meet the one the build embedded. The deletion tests share a
 * fixture that only names the folder; each test builds the tree it needs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "uilib/file_util.h"
#include "uilib/version_record.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

struct SlashCase {
  const char* in;
  const char* out;
};

class PathWithSlashTest : public testing::TestWithParam<SlashCase> {};

TEST_P(PathWithSlashTest, Normalises) {
  EXPECT_EQ(PathWithSlash(GetParam().in), GetParam().out);
}

// Blanks and control codes are trimmed from both ends before a separator is added. Text that is
// empty after trimming stays empty and does not turn into "/", which would name the root folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathWithSlashTest,
    testing::Values(SlashCase{"  /opt/Kalvora/HR \t", "/opt/Kalvora/HR/"},
                    SlashCase{"/opt/kalvora/hr/", "/opt/kalvora/hr/"},
                    SlashCase{"x:\\Kalvora\\HR\\", "x:\\Kalvora\\HR\\"},  // "\" is a separator
                    SlashCase{"relative", "relative/"}, SlashCase{"/", "/"}, SlashCase{"   ", ""},
                    SlashCase{"", ""}, SlashCase{"\x01/a\x1F", "/a/"}));

// A version record assembled at run time, so that this test program carries no such text.
std::string Record(const std::string& version) {
  return std::string("$PLQ") + "VER:" + version + "$";
}

struct VersionCase {
  const char* name;
  // A std::string, not a char pointer, because the binary filler begins with a zero byte.
  std::string content;
  int major, minor, release, build;
  const char* text;
};

class GetFileVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(GetFileVersionTest, ReadsTheFirstWholeRecord) {
  const VersionCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "prog", c.content);
  FileVersion v = GetFileVersion(dir / "prog");
  EXPECT_EQ(v.major, c.major);
  EXPECT_EQ(v.minor, c.minor);
  EXPECT_EQ(v.release, c.release);
  EXPECT_EQ(v.build, c.build);
  EXPECT_EQ(v.text, c.text);
}

// Repeatable filler: the bytes run 0, 138, 25 and so on, and since 251 is prime each stretch of
// 251 holds every value from 0 to 250 once. So "$" does occur in it, but the byte after it is 174,
// never the "P" of a record.
std::string Binary(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919) % 251);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFileVersionTest,
    testing::Values(
        VersionCase{"NoRecord", Binary(200000), 0, 0, 0, 0, ""},
        VersionCase{"Empty", "", 0, 0, 0, 0, ""},
        VersionCase{"Plain", Binary(1000) + Record("16.1.0.1") + Binary(10), 16, 1, 0, 1,
                    "16.1.0.1"},
        // A record that straddles the reader's 64 KiB chunks.
        VersionCase{"AcrossChunks", Binary(65536 - 10) + Record("1.4.0.12"), 1, 4, 0, 12,
                    "1.4.0.12"},
        VersionCase{"AtTheVeryEnd", Binary(65536 * 2 - 17) + Record("65535.0.0.7"), 65535, 0, 0, 7,
                    "65535.0.0.7"},
        // Broken records are passed over; the first whole one counts.
        VersionCase{"BrokenFirst",
                    Record("1.2") + Record("70000.1.1.1") + Record("1.2.3.4.5") +
                        std::string("$PLQ") + "VER:" + Record("2.0.0.3") + Record("9.9.9.9"),
                    2, 0, 0, 3, "2.0.0.3"},
        VersionCase{"Truncated", Binary(100) + std::string("$PLQ") + "VER:16.1.0", 0, 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is no error here, unlike for FileSize64: it reads as version zero with an empty
// text.
TEST(GetFileVersionTest, MissingFileHasNoVersion) {
  FileVersion v = GetFileVersion("/nonexistent/prog");
  EXPECT_EQ(v.major + v.minor + v.release + v.build, 0);
  EXPECT_EQ(v.text, "");
}

TEST(GetFileVersionTest, ThisProgramCarriesTheBuildsRecord) {
  // The version the build embeds, read back from the program file itself.
  EXPECT_EQ(GetFileVersion(ProgramFileName()).text, PLQ_VERSION_TEXT);
  EXPECT_EQ(std::string(ProgramVersionText()), PLQ_VERSION_TEXT);
}

TEST(FileSize64Test, SizesAndTheSystemsError) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "five", "12345");
  EXPECT_EQ(FileSize64(dir / "empty"), 0);
  EXPECT_EQ(FileSize64(dir / "five"), 5);
  // Beyond 32 bits, as a sparse file.
  ASSERT_EQ(truncate((dir / "five").c_str(), 5'000'000'000LL), 0);
  // A size cut to 32 bits would come out as 705032704.
  EXPECT_EQ(FileSize64(dir / "five"), 5'000'000'000LL);
  try {
    FileSize64(dir / "missing");
    // Reached only if nothing was thrown. Another exception type is not caught below and fails the
    // test as well.
    FAIL() << "no error";
  } catch (const OsError& e) {
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
}

class DeleteFolderTest : public testing::Test {
 protected:
  TempDir dir;
  // The blank in the name is deliberate test material. This member must stay below dir, which its
  // initialiser uses.
  std::string top = dir / "upd tmp";
};

TEST_F(DeleteFolderTest, RemovesATreeAndLeavesLinkTargetsAlone) {
  WriteFile(dir / "upd tmp/a.txt", "a");
  WriteFile(dir / "upd tmp/.hidden", "h");
  WriteFile(dir / "upd tmp/PLQ/sub/deep/update.cmd", "c");
  WriteFile(dir / "outside/keep.txt", "k");
  // Both kinds of link, to a folder and to a file, must be removed as links. Following the first
  // would delete outside/keep.txt.
  fs::create_symlink(dir / "outside", dir / "upd tmp/PLQ/link");
  fs::create_symlink(dir / "outside/keep.txt", dir / "upd tmp/filelink");
  EXPECT_TRUE(DeleteFolder(top));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
}

TEST_F(DeleteFolderTest, RemovesATreeAsDeepAsPathsGo) {
  // Two thousand levels with a file at every tenth: as deep as a path the system accepts.
  std::string path = top;
  // Each level adds two characters, so the path ends at 3998 or 3999. With "/f.txt" that is still
  // below Linux's limit of 4096.
  for (int level = 0; path.size() + 2 < 4000; ++level) {
    path += "/a";
    if (level % 10 == 0) WriteFile(path + "/f.txt", "f");
  }
  // The last file may lie up to nine levels above the end; this makes the rest.
  fs::create_directories(path);
  EXPECT_TRUE(DeleteFolder(top));
  EXPECT_FALSE(fs::exists(top));
}

TEST_F(DeleteFolderTest, MissingFolderAndTrailingSeparatorsAndBlanks) {
  // A folder that is not there counts as deleted.
  EXPECT_TRUE(DeleteFolder(dir / "never"));
  EXPECT_TRUE(DeleteFolder(dir / "never/"));
  for (std::string arg : {top + "/", "  " + top + "\\ ", top}) {
    // Each round deletes the folder, so the next has to make it again.
    WriteFile(top + "/x", "x");
    EXPECT_TRUE(DeleteFolder(arg)) << arg;
    EXPECT_FALSE(fs::exists(top)) << arg;
  }
}

TEST_F(DeleteFolderTest, ReadOnlyFileDoesNotResistOnThisPlatform) {
  // Here deleting a file depends on its folder's permissions, not the file's own.
  WriteFile(top + "/prog.exe", "p");
  fs::permissions(top + "/prog.exe", fs::perms::owner_read);
  EXPECT_TRUE(DeleteFolder(top));
  EXPECT_FALSE(fs::exists(top));
}

TEST_F(DeleteFolderTest, AFileThatResistsKeepsItsFolders) {
  // A file in a folder without write access resists deletion. Root overrides permissions, so
  // the deletion runs as an unprivileged user.
  WriteFile(top + "/a.txt", "a");
  WriteFile(top + "/locked/b.txt", "b");
  if (geteuid() == 0) {
    // The unprivileged user must own the tree, or even a.txt would resist and the last check would
    // fail.
    for (const auto& p :
         {dir.path().string(), top, top + "/a.txt", top + "/locked", top + "/locked/b.txt"})
      ASSERT_EQ(chown(p.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0) << p;
  }
  // Comes after b.txt is written. Read and execute still let the deletion list the folder and
  // reach the file, but removing an entry needs write access.
  fs::permissions(top + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  // The result is turned round: 0 means that DeleteFolder returned false, as it should when
  // something remains.
  int result = test::RunUnprivileged([&] { return DeleteFolder(top) ? 1 : 0; });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::exists(top + "/locked/b.txt"));
  EXPECT_FALSE(fs::exists(top + "/a.txt"));  // single failures do not stop the others
}

TEST(ProgramFileNameTest, IsThisProgram) {
  std::string self = ProgramFileName();
  EXPECT_EQ(self.front(), '/');
  // Tied to the name of the test executable; renaming that target means changing this line.
  EXPECT_EQ(fs::path(self).filename(), "test_uilib_core");
}

}  // namespace
}  // namespace plq
