#include "packages/move_plan.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <utime.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "journal/backups.h"
#include "package_fixtures.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "settings/shared_settings.h"

namespace plq {
namespace {

// The plan's answer for the entry at `entry`, as the run asks it.
MoveCheck MovesAt(const MovePlan& plan, std::size_t entry) {
  // The plan is captured by reference, so it must outlive the returned check.
  return [&plan, entry](const std::string& source, const struct stat& status) {
    return plan.MayMove(entry, source, status);
  };
}

using test::PrintTo;

namespace fs = std::filesystem;

// Staged files get this fixed time because the two Worlds are built one after the other, and times
// taken from the clock could differ between them.
constexpr std::time_t kStagedTime = 1700000000;

struct Staged {
  const char* rel;  // below the staging folder: "<module>/<name>"
  mode_t mode;
};

struct Installed {
  const char* rel;  // below the installation
  mode_t mode;
  // Nothing then stands under the file's own name when the commands run, and its old mode is found
  // only on the backup.
  bool backedUp;  // moved to its backup name before the commands, as a program file is
};

struct MoveCase {
  const char* name;
  std::vector<Staged> staged;
  std::vector<Installed> installed;
  CommandList commands;
  // This list and newFiles are compared element by element, so their paths must be in sorted
  // order.
  std::vector<std::string> leftInStaging;  // copied, not moved
  std::vector<std::string> newFiles;       // of the installation, for the record
};

// One installation with its staging folder, its commands run with or without moves.
struct World {
  // The layout matters to one case: from the module folder m1, three steps up pass updtmp and upd
  // and reach the folder that holds sys/, so ..\..\..\sys\x.txt names an installed file.
  explicit World(const MoveCase& c) {
    settings.updaterFolder = dir / "upd/";
    settings.systemFolder = dir / "sys/";
    settings.stagingFolder = dir / "upd/updtmp/";
    fs::create_directories(settings.systemFolder);
    for (const auto& s : c.staged) {
      const std::string path = settings.stagingFolder + s.rel;
      // The first word of the content, new or old, later tells whether an installed file came from
      // staging.
      WriteFile(path, std::string("new ") + s.rel);
      // Setting the mode explicitly makes it independent of the umask. The time has to be set
      // after the write, which would change it again.
      chmod(path.c_str(), s.mode);
      utimbuf times{kStagedTime, kStagedTime};
      utime(path.c_str(), &times);
    }
    for (const auto& i : c.installed) {
      std::string path = settings.systemFolder + i.rel;
      WriteFile(path, std::string("old ") + i.rel);
      chmod(path.c_str(), i.mode);
      if (i.backedUp) fs::rename(path, settings.systemFolder + BackupName(i.rel));
    }
  }

  // The error that stopped the list, if one did.
  std::string Run(const CommandList& commands, bool moving) {
    // The plan needs the whole list up front, since whether a file may move depends on the lines
    // still to come.
    const MovePlan plan = moving ? MovePlan(commands, settings) : MovePlan();
    try {
      for (std::size_t i = 0; i < commands.size(); ++i)
        ExecuteCommandLine(commands[i], settings, host, flags, MovesAt(plan, i));
    } catch (const Error& e) {
      // Earlier lines keep their effect, so the half-finished installations can be compared as
      // well. The text itself is compared between two Worlds in different folders, so a failing
      // case needs a message without such a path.
      return e.what();
    }
    return {};
  }

  // Every file of the installation: content, permission bits and modification time.
  std::map<std::string, std::tuple<std::string, mode_t, std::time_t>> Installation() const {
    std::map<std::string, std::tuple<std::string, mode_t, std::time_t>> files;
    for (const auto& rel : FilesBelow(settings.systemFolder)) {
      const std::string path = settings.systemFolder + rel;
      struct stat st;
      stat(path.c_str(), &st);
      files[rel] = {ReadFile(path), st.st_mode & 07777, st.st_mtime};
    }
    return files;
  }

  TempDir dir;
  SharedSettings settings;
  RecordingHost host;
  RunFlags flags;
};

// Modes of newly created files depend on the umask, so it is fixed at 022 for the test. It belongs
// to the whole process and must be put back for the tests that follow.
class MovePlanTest : public testing::TestWithParam<MoveCase> {
 protected:
  void SetUp() override { mask_ = umask(022); }
  void TearDown() override { umask(mask_); }

 private:
  mode_t mask_ = 0;
};

// Moving ends in exactly the installation copying gives; only what no later line reads moves.
TEST_P(MovePlanTest, EndsAsCopyingDoes) {
  const MoveCase& c = GetParam();
  World copied(c), moved(c);
  EXPECT_EQ(moved.Run(c.commands, true), copied.Run(c.commands, false));
  EXPECT_EQ(moved.Installation(), copied.Installation());
  EXPECT_EQ(FilesBelow(moved.settings.stagingFolder), c.leftInStaging);
  // The map is ordered by path, so added comes out sorted. Files that still begin with old, such
  // as a backup, are left out.
  std::vector<std::string> added;
  for (const auto& [rel, file] : moved.Installation())
    if (std::get<0>(file).starts_with("new ")) added.push_back(rel);
  EXPECT_EQ(added, c.newFiles);
}

// In the wildcard case the first line may move a.dat but must copy b.dat, because the third line
// reads b.dat again; had it moved, y/b.dat would be missing. The delete touches only the installed
// a.dat. In the case within the staging folder, neither a.txt nor its copy in sub moves, and only
// b.txt does. In the failing case b.txt stays staged because its line never succeeds.
INSTANTIATE_TEST_SUITE_P(
    Packages, MovePlanTest,
    testing::Values(
        MoveCase{"NewAndReplacedFilesMove",
                 {{"m1/a.txt", 0644}, {"m1/run.sh", 0755}, {"m1/private.ini", 0644}},
                 {{"bin/run.sh", 0750, false}, {"bin/private.ini", 0600, false}},
                 {"m1:copy a.txt <q-dox>bin", "m1:copy run.sh <q-dox>bin",
                  "m1:copy private.ini <q-dox>bin"},
                 {},
                 {"bin/a.txt", "bin/private.ini", "bin/run.sh"}},
        MoveCase{"BackedUpProgramKeepsItsMode",
                 {{"m1/kalvora.exe", 0644}},
                 {{"kalvora.exe", 0751, true}},
                 {"m1:copy kalvora.exe <q-dox>"},
                 {},
                 {"kalvora.exe"}},
        MoveCase{"FileCopiedTwiceMovesTheSecondTime",
                 {{"m1/lib.so", 0644}},
                 {},
                 {"m1:copy lib.so <q-dox>a", "m1:copy lib.so <q-dox>b"},
                 {},
                 {"a/lib.so", "b/lib.so"}},
        MoveCase{"WildcardLeavesWhatALaterLineReads",
                 {{"m1/a.dat", 0644}, {"m1/b.dat", 0600}},
                 {},
                 {"m1:copy *.dat <q-dox>x", "m2:delete <q-dox>x/a.dat", "m1:copy b.dat <q-dox>y"},
                 {},
                 {"x/b.dat", "y/b.dat"}},
        // The second line only splits once the first has put x.txt into the installation;
        // it then looks the name up in the module folder.
        MoveCase{"NameLookedUpByALaterSplitIsCopied",
                 {{"m1/x.txt", 0644}},
                 {},
                 {"m1:copy x.txt <q-dox>", "m1:copy ..\\..\\..\\sys\\x.txt <q-dox>sub"},
                 {"m1/x.txt"},
                 {"sub/x.txt", "x.txt"}},
        MoveCase{"ModulesKeepTheirOwnFiles",
                 {{"m1/same.txt", 0644}, {"m2/same.txt", 0644}},
                 {},
                 {"m1:copy same.txt <q-dox>one", "m2:copy same.txt <q-dox>two"},
                 {},
                 {"one/same.txt", "two/same.txt"}},
        MoveCase{"CopyWithinTheStagingFolder",
                 {{"m1/a.txt", 0644}, {"m1/b.txt", 0644}},
                 {},
                 {"m1:copy a.txt sub", "m1:copy sub\\a.txt <q-dox>", "m1:copy b.txt <q-dox>"},
                 {"m1/a.txt", "m1/sub/a.txt"},
                 {"a.txt", "b.txt"}},
        MoveCase{"DeleteInTheStagingFolder",
                 {{"m1/a.txt", 0644}, {"m1/b.txt", 0644}},
                 {},
                 {"m1:copy a.txt <q-dox>", "m1:delete b.txt", "m1:copy b.txt <q-dox>"},
                 {},
                 {"a.txt"}},
        MoveCase{"FailingLineFailsAlike",
                 {{"m1/a.txt", 0644}, {"m1/b.txt", 0644}},
                 {},
                 {"m1:copy a.txt <q-dox>", "m1:copy b.txt /etc"},
                 {"m1/b.txt"},
                 {"a.txt"}}),
    [](const auto& info) { return info.param.name; });

// The table sees only the end state; here the staging folder is checked after each line. The first
// line must leave the file for the second, which may then move it. As a TEST_F this has no
// parameter, so it builds its own case and must not call GetParam.
TEST_F(MovePlanTest, FileCopiedTwiceIsCopiedTheFirstTime) {
  MoveCase c{"", {{"m1/lib.so", 0644}},
             {}, {"m1:copy lib.so <q-dox>a", "m1:copy lib.so <q-dox>b"},
             {}, {}};
  World w(c);
  const MovePlan plan(c.commands, w.settings);
  const std::string staged = w.settings.stagingFolder + "m1/lib.so";
  ExecuteCommandLine(c.commands[0], w.settings, w.host, w.flags, MovesAt(plan, 0));
  EXPECT_TRUE(fs::exists(staged));
  ExecuteCommandLine(c.commands[1], w.settings, w.host, w.flags, MovesAt(plan, 1));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(ReadFile(w.settings.systemFolder + "a/lib.so"), "new m1/lib.so");
  EXPECT_EQ(ReadFile(w.settings.systemFolder + "b/lib.so"), "new m1/lib.so");
}

// Runs `body` on the calling thread held to one core: every line then moves its files one
// after another.
template <typename Body>
auto OnOneCore(Body body) {
  cpu_set_t all, one;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
  auto result = body();
  sched_setaffinity(0, sizeof all, &all);
  return result;
}

// Lines of many files move them on several threads: the installation, what stays staged and
// the error that stops a line are those of one thread.
TEST_F(MovePlanTest, ManyFilesEndAsOneThreadEnds) {
  static std::deque<std::string> names;  // the cases hold their texts as pointers
  auto name = [](std::string text) { return names.emplace_back(std::move(text)).c_str(); };
  MoveCase many{"", {}, {}, {}, {}, {}};
  for (int i = 0; i < 300; ++i) {
    many.staged.push_back({name("m1/f" + std::to_string(i) + ".dat"), i % 3 ? 0644u : 0600u});
    if (i % 7 == 0)
      many.installed.push_back({name("x/f" + std::to_string(i) + ".dat"), 0640, false});
  }
  many.installed.push_back({"x/f5.dat", 0751, true});
  // The second line reads what the first put into the installation, the third a staged
  // file the first had too, the fourth deletes one of the first line's targets.
  many.commands = {"m1:copy *.dat <q-dox>x", "m1:copy ..\\..\\..\\sys\\x\\f1*.dat <q-dox>y",
                   "m1:copy f2*.dat <q-dox>z", "m2:delete <q-dox>x/f3.dat"};
  World parallel(many), serial(many);
  // The backup stays as it is: the same time in both, whenever each was made.
  for (World* w : {&parallel, &serial}) {
    const utimbuf times{kStagedTime, kStagedTime};
    utime((w->settings.systemFolder + BackupName("x/f5.dat")).c_str(), &times);
  }
  EXPECT_EQ(parallel.Run(many.commands, true), "");
  EXPECT_EQ(OnOneCore([&] { return serial.Run(many.commands, true); }), "");
  EXPECT_EQ(parallel.Installation(), serial.Installation());
  EXPECT_EQ(FilesBelow(parallel.settings.stagingFolder), FilesBelow(serial.settings.stagingFolder));
  EXPECT_FALSE(FilesBelow(parallel.settings.stagingFolder).empty());
  EXPECT_EQ(parallel.Installation().count("x/f3.dat"), 0u);

  // Two targets the line cannot write: the error names the first, as one thread's does.
  World failing(many), failingSerial(many);
  for (World* w : {&failing, &failingSerial})
    for (const char* blocked : {"x/f120.dat", "x/f250.dat"})
      fs::create_directories(w->settings.systemFolder + blocked + std::string("/inside"));
  // The error as it reads without the world's own folder.
  auto errorOf = [&](World& w) {
    std::string error = w.Run(many.commands, true);
    if (const auto at = error.find(w.settings.systemFolder); at != std::string::npos)
      error.replace(at, w.settings.systemFolder.size(), "<sys>/");
    return error;
  };
  const std::string error = errorOf(failing);
  EXPECT_NE(error.find("<sys>/x/f120.dat"), std::string::npos) << error;
  EXPECT_EQ(error, OnOneCore([&] { return errorOf(failingSerial); }));
}

// A move only renames: across file systems it declines and leaves the source as it was.
TEST(MoveFileInto, DeclinesAnotherFileSystem) {
  TempDir dir;
  const fs::path shm = "/dev/shm";
  struct stat a, b;
  // Only two different devices make a rename fail for this reason, so without a second one there
  // is nothing to test.
  if (stat(shm.c_str(), &a) != 0 || stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  // The process id keeps test runs at the same time from sharing this file.
  const std::string source = (shm / ("plq-move-" + std::to_string(getpid()))).string();
  WriteFile(source, "data");
  chmod(source.c_str(), 0600);
  const std::string target = dir / "target";
  WriteFile(target, "old");
  // The two modes differ on purpose: if the target's 0644 were put on the source before the rename
  // was declined, the check for 0600 below would show it.
  chmod(target.c_str(), 0644);
  struct stat status;
  ASSERT_EQ(lstat(source.c_str(), &status), 0);
  EXPECT_FALSE(MoveFileInto(source, status, target, KeptMode(target, "")));
  EXPECT_EQ(ReadFile(source), "data");
  EXPECT_EQ(test::ModeOf(source), 0600u);
  EXPECT_EQ(ReadFile(target), "old");
  // The source lies outside dir, so the test has to remove it itself.
  fs::remove(source);
}

}  // namespace
}  // namespace plq
