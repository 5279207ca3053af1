#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(PathsTest, BackslashIsASeparator) {
  EXPECT_EQ(ToNativeSeparators("RegNum\\Sub\\a.dll"), "RegNum/Sub/a.dll");
  EXPECT_EQ(ToNativeSeparators("/opt/x"), "/opt/x");
}

class ResolvePathTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "Kalvora/HR/Bin/Prog.EXE", "p");
    WriteFile(dir / "Kalvora/HR/KALVORA.INI", "i");
    WriteFile(dir / "Kalvora/HR/exact.txt", "lower");
    WriteFile(dir / "Kalvora/HR/EXACT.txt", "upper");
    WriteFile(dir / "Kalvora/HR/Árvíz.txt", "a");
  }
  TempDir dir;
  std::string root = dir.path().string();
};

struct ResolveCase {
  const char* asked;
  const char* found;  // relative to the temporary folder; nullptr: unchanged
};

class ResolveTable : public ResolvePathTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTable, FindsTheNameThatDiffersInCase) {
  std::string asked = root + "/" + GetParam().asked;
  std::string expected =
      GetParam().found ? root + "/" + GetParam().found : root + "/" + GetParam().asked;
  for (char& c : expected)
    if (c == '\\') c = '/';
  EXPECT_EQ(ResolvePath(asked), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTable,
    testing::Values(ResolveCase{"Kalvora/HR/Bin/Prog.EXE", "Kalvora/HR/Bin/Prog.EXE"},
                    ResolveCase{"kalvora/hr/bin/prog.exe", "Kalvora/HR/Bin/Prog.EXE"},
                    ResolveCase{"KALVORA\\HR\\kalvora.ini", "Kalvora/HR/KALVORA.INI"},
                    ResolveCase{"kalvora/hr/", "Kalvora/HR/"},
                    // An exact match wins over a case-folded one.
                    ResolveCase{"Kalvora/HR/EXACT.txt", "Kalvora/HR/EXACT.txt"},
                    ResolveCase{"Kalvora/HR/exact.txt", "Kalvora/HR/exact.txt"},
                    ResolveCase{"kalvora/hr/ÁRVÍZ.TXT", "Kalvora/HR/Árvíz.txt"},
                    ResolveCase{"kalvora//hr/./bin/PROG.exe", "Kalvora/HR/./Bin/Prog.EXE"},
                    // Nothing matches: the normalised text comes back for a clear error later.
                    ResolveCase{"kalvora\\hr\\missing.dll", nullptr},
                    ResolveCase{"nothere/hr/bin", nullptr}));

// A folder read once answers as a fresh look would: the smallest of several spellings,
// names beyond ASCII, and nothing for a name that is not there in any case.
TEST_F(ResolvePathTest, FolderReadOnceMatchesAsAFreshLook) {
  const std::string folder = root + "/Kalvora/HR";
  const FolderNames names(folder);
  for (const char* asked : {"exact.TXT", "Exact.txt", "kalvora.ini", "BIN", "árvíz.TXT",
                            "ÁRVÍZ.txt", "missing.dll", "exact.tx", "exact.txt.", ""}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(names.Match(asked), MatchNameNoCase(folder, asked));
  }
  EXPECT_EQ(names.Match("EXACT.TXT"), "EXACT.txt");  // byte-wise smaller than "exact.txt"
  EXPECT_EQ(names.Match("ÁRVÍZ.TXT"), "Árvíz.txt");
  EXPECT_EQ(names.Match("missing.dll"), "");
  EXPECT_EQ(FolderNames(root + "/none").Match("a"), "");
}

TEST_F(ResolvePathTest, RelativePathsAndTheEmptyText) {
  EXPECT_EQ(ResolvePath(""), "");
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(ResolvePath("kalvora\\HR\\bin\\prog.exe"), "Kalvora/HR/Bin/Prog.EXE");
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace plq
