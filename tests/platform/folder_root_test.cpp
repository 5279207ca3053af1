// Operations beneath a folder opened once: a name that would lead outside (a link on the
// way, "..", a whole path elsewhere) fails and touches nothing outside; the same name inside
// works, and a swap of the folder itself after the open is not followed.
#include "platform/folder_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct EscapeCase {
  const char* name;
  const char* path;  // relative to the folder; "<outside>" is the outside folder's whole path
  int error;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class FolderRootTest : public ::testing::TestWithParam<EscapeCase> {
 protected:
  void SetUp() override {
    fs::create_directories(inside + "real");
    fs::create_directories(outside);
    WriteFile(outside + "/victim.txt", "outside");
    WriteFile(inside + "real/victim.txt", "inside");
    fs::create_directory_symlink(outside, inside + "link");
    fs::create_symlink(outside + "/victim.txt", inside + "file-link");
  }
  std::string Name(const char* path) const {
    std::string name = path;
    const auto at = name.find("<outside>");
    if (at != std::string::npos) name.replace(at, 9, outside);
    return name;
  }

  TempDir dir;
  std::string inside = dir / "inside/";
  std::string outside = dir / "outside";
};

TEST_P(FolderRootTest, NameLeadingOutsideFailsAndTouchesNothing) {
  const EscapeCase& c = GetParam();
  FolderRoot root(inside);
  const std::string name = Name(c.path);
  const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
      {"Unlink", [&] { return root.Unlink(name); }},
      {"Rename", [&] { return root.Rename(name, "real/renamed"); }},
      {"RenameOver", [&] { return root.Rename("real/victim.txt", name); }},
      {"ChangeMode", [&] { return root.ChangeMode(name, 0600); }},
      {"Open", [&] { return bool(root.Open(name, O_WRONLY | O_TRUNC)); }},
      {"Link", [&] { return root.Link(name, "real/linked"); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    errno = 0;
    EXPECT_FALSE(operation());
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "outside");
    EXPECT_EQ(ReadFile(inside + "real/victim.txt"), "inside");
    EXPECT_EQ(fs::status(outside + "/victim.txt").permissions(), fs::perms(0644));
  }
  EXPECT_THROW(root.Copy("real/victim.txt", name, 0644, false), Error);
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "outside");
}

INSTANTIATE_TEST_SUITE_P(
    Names, FolderRootTest,
    ::testing::Values(EscapeCase{"LinkOnTheWay", "link/victim.txt", ELOOP},
                      EscapeCase{"DotDot", "real/../../outside/victim.txt", ELOOP},
                      EscapeCase{"WholePathElsewhere", "<outside>/victim.txt", EXDEV}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderRoot, ActsInsideAndKeepsToTheFolderItOpened) {
  TempDir dir;
  const std::string inside = dir / "inside/";
  fs::create_directories(inside);
  FolderRoot root(inside);
  root.MakeFolders(inside + "a/b");
  root.WriteAtomic("a/b/f.txt", "one", 0640);
  EXPECT_EQ(ReadFile(inside + "a/b/f.txt"), "one");
  EXPECT_EQ(fs::status(inside + "a/b/f.txt").permissions(), fs::perms(0640));
  root.Copy("a/b/f.txt", "a/g.txt", 0600, true);
  EXPECT_TRUE(root.Rename("a/g.txt", "a/h.txt"));
  EXPECT_EQ(ReadFile(inside + "a/h.txt"), "one");
  // The folder's name now leads elsewhere: the operations still act on the folder opened.
  fs::rename(dir / "inside", dir / "moved");
  fs::create_directories(inside);
  EXPECT_TRUE(root.Unlink("a/h.txt"));
  EXPECT_FALSE(fs::exists(dir / "moved/a/h.txt"));
  EXPECT_TRUE(fs::exists(dir / "moved/a/b/f.txt"));
  root.RemoveTree("a");
  EXPECT_FALSE(fs::exists(dir / "moved/a"));
  // A whole path given by the folder's name is still taken as below it.
  EXPECT_TRUE(root.MakeFolder(inside + "c", 0700));
  EXPECT_TRUE(fs::is_directory(dir / "moved/c"));
  // A folder reached through a link is not opened.
  fs::create_directory_symlink(dir / "moved", dir / "via");
  EXPECT_THROW(FolderRoot(dir / "via"), Error);
}

// A move from another folder (the staging) into a protected one: whatever stood at the
// target, the result is the one a rename gives, with no second name left anywhere.
struct MoveCase {
  const char* name;
  std::function<void(const std::string& target)> before;  // what stands at the target
  bool moves;
};

TEST(FolderRoot, MoveInLeavesWhatARenameLeaves) {
  const MoveCase cases[] = {
      {"no target", [](const std::string&) {}, true},
      {"a file", [](const std::string& t) { WriteFile(t, "old"); }, true},
      {"a link to a file", [](const std::string& t) { fs::create_symlink("elsewhere", t); }, true},
      {"a folder", [](const std::string& t) { fs::create_directory(t); }, false},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string staging = dir / "staging/", inside = dir / "inside/";
    fs::create_directories(staging);
    fs::create_directories(inside + "bin");
    const std::string source = staging + "a.dll", target = inside + "bin/a.dll";
    WriteFile(source, "new");
    struct stat staged;
    ASSERT_EQ(lstat(source.c_str(), &staged), 0);
    c.before(target);
    FolderRoot root(inside);
    EXPECT_EQ(root.MoveIn(source, target), c.moves);
    if (c.moves) {
      struct stat moved;
      ASSERT_EQ(lstat(target.c_str(), &moved), 0);
      EXPECT_EQ(moved.st_ino, staged.st_ino);
      EXPECT_EQ(moved.st_nlink, 1u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(source)));
    } else {
      EXPECT_EQ(ReadFile(source), "new");
      EXPECT_TRUE(fs::is_directory(target));
    }
    // No temporary name stays beside the target.
    std::size_t names = 0;
    for (const auto& entry : fs::directory_iterator(inside + "bin")) names += !entry.path().empty();
    EXPECT_EQ(names, 1u);
  }
}

}  // namespace
}  // namespace plq
