// A restore is all or nothing: the program itself (`plq --restore`, a child process) is
// killed at every seam of a restore and at random points; the next start leaves the
// installation exactly before or after the restore, never between, and what remains can
// still be restored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "restore_fixture.h"
#include "run/update_run.h"

extern char** environ;

namespace plq::test {
namespace {

namespace fs = std::filesystem;

std::string PlqBinary() {
  const char* dir = std::getenv("PLQ_BINARY_DIR");
  return std::string(dir ? dir : "") + "/src/app/plq";
}

// `plq --restore` from the real program in the updater's folder, killed where `halt` says;
// its exit status, or minus the signal that ended it.
int PlqChild(const TestInstallation& t, const std::string& halt,
             const std::vector<std::string>& options) {
  const TempDir runtime;
  std::vector<std::string> vars = {"PLQ_HALT_AT=" + halt,
                                   "PLQ_REGISTRY_DIR=" + (t.root() / "registry").string(),
                                   "XDG_RUNTIME_DIR=" + runtime.path().string()};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (!var.starts_with("PLQ_HALT_AT=") && !var.starts_with("PLQ_REGISTRY_DIR=") &&
        !var.starts_with("XDG_RUNTIME_DIR="))
      vars.push_back(var);
  }
  std::vector<std::string> args = {t.updater() + "plq", "--system", t.system()};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string out = (runtime.path() / "out.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Two runs over the real program; the states before the second and after it.
struct Prepared {
  TestInstallation t;
  Tree beforeSecond, afterSecond;
  Prepared() {
    fs::remove(t.program());
    std::error_code ec;
    fs::create_hard_link(PlqBinary(), t.program(), ec);
    if (ec) fs::copy_file(PlqBinary(), t.program());
    EXPECT_EQ(t.Run().status, 0);
    beforeSecond = State(t);
    t.Publish(WithSecondUpdate());
    EXPECT_EQ(t.Run().status, 0);
    afterSecond = State(t);
  }
};

class RestoreKill : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(PlqBinary())) GTEST_SKIP() << "plq is not built here";
  }
};

// Killed at `halt`; the start puts it right; then it ends exact, and a restore finishes it.
void KillAndCheck(const std::string& halt, bool mustKill) {
  Prepared p;
  TestInstallation& t = p.t;
  const int status = PlqChild(t, halt, {"--restore"});
  if (status == 0 && !mustKill) {
    // The point was passed fewer times than asked: the restore simply finished.
    EXPECT_EQ(State(t), p.beforeSecond) << halt;
    return;
  }
  ASSERT_EQ(status, -SIGKILL) << halt;
  const RollbackReport recovered = RecoverAtStart(t.updater(), t.system());
  EXPECT_EQ(recovered.damaged, "") << halt;
  EXPECT_FALSE(recovered.pending) << halt;
  const Tree started = State(t);
  const bool undone = started == p.afterSecond;
  EXPECT_TRUE(undone || started == p.beforeSecond) << halt << Describe(started);
  for (const std::string& folder : {t.system(), t.updater()})
    for (const auto& [name, value] : Snapshot(folder))
      EXPECT_EQ(name.find(".plq"), std::string::npos) << halt << ": " << name;
  // Rolled back: the point is still there and restores; finished: it is gone.
  RunResult again = Restore(t);
  if (undone) {
    EXPECT_EQ(again.status, 0) << halt << again.err;
    EXPECT_EQ(State(t), p.beforeSecond) << halt;
    EXPECT_EQ(ListPoints(t).lines.size(), 1u) << halt;
  } else {
    // The first point remains: it goes back before the first run.
    EXPECT_EQ(again.status, 0) << halt << again.err;
    EXPECT_EQ(ListPoints(t).status, kExitNothingToRestore) << halt;
  }
}

TEST_P(RestoreKill, EndsBeforeOrAfterNeverBetween) {
  KillAndCheck(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Seams, RestoreKill,
                         ::testing::Values("restore-start", "restore-file", "restore-file#2",
                                           "restore-file#3", "restore-history", "commit",
                                           "commit-sync", "committed", "markers", "restore-drop"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           std::replace(name.begin(), name.end(), '#', '_');
                           return name;
                         });

TEST(RestoreKillAtRandom, EndsBeforeOrAfterNeverBetween) {
  if (!fs::exists(PlqBinary())) GTEST_SKIP() << "plq is not built here";
  std::mt19937 random(std::random_device{}());
  for (int i = 0; i < 3; ++i) {
    const std::string halt = "restore-file#" + std::to_string(1 + random() % 6);
    SCOPED_TRACE(halt);
    KillAndCheck(halt, false);
  }
}

}  // namespace
}  // namespace plq::test

namespace plq::test {
namespace {

// A run of the real program killed at `halt`, after its commit; the restore that follows
// gives back the installation exactly as before the run (which never stored its history).
void KillRunThenRestore(const char* halt) {
  if (!fs::exists(PlqBinary())) GTEST_SKIP() << "plq is not built here";
  TestInstallation t;
  fs::remove(t.program());
  std::error_code ec;
  fs::create_hard_link(PlqBinary(), t.program(), ec);
  if (ec) fs::copy_file(PlqBinary(), t.program());
  const Tree before = State(t);
  ASSERT_EQ(PlqChild(t, halt, {"--unattended", "--source", t.source()}), -SIGKILL);
  RunResult r = Restore(t);
  EXPECT_EQ(r.status, 0) << r.err;
  Tree now = State(t);
  EXPECT_EQ(now, before) << Describe(now);
}

// A run stopped after its commit, before its point was finished: the next start finishes the
// point from what the run left, and it goes back exactly.
TEST(RunKilledAfterItsCommit, LeavesAPointTheNextStartFinishes) {
  KillRunThenRestore("point-pending");
}

// A run stopped while its point is being finished, before and after the point's manifest is
// in place: the next start finishes the pending manifest (every original it names still
// there: none goes before the point stands), or finds the point whole and drops the pending
// one; either way it goes back exactly.
class RunKilledFinishingItsPoint : public ::testing::TestWithParam<const char*> {};

TEST_P(RunKilledFinishingItsPoint, LeavesAPointThatGoesBack) {
  KillRunThenRestore(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seams, RunKilledFinishingItsPoint,
                         ::testing::Values("point-states", "point-written"),
                         [](const auto& info) { return std::string(info.param).substr(6); });

}  // namespace
}  // namespace plq::test
