// An installation is never left half-updated: the program itself (`plq --unattended`, a
// child process over a real installation) is killed at named points of a run, runs twice at
// once, fails half-way, and runs out of disk space; afterwards the installation is what it
// was before, or what an uninterrupted run makes of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "installation_fixture.h"
#include "packages/package_fixtures.h"
#include "platform/registry_store.h"
#include "run/unattended_run.h"
#include "run/update_run.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// What an installation holds after a run: its files, and the history keys of its INI (the
// date of the update differs from run to run).
Tree Installed(const TestInstallation& t) {
  Tree tree = Snapshot(t.system(), false);
  const std::string ini = t.system() + "KALVORA.INI";
  for (const char* key : {"LastUpd", "LastReg"})
    tree[std::string("KALVORA.INI:") + key] = TestInstallation::GetIni(ini, "update", key);
  return tree;
}

// The installation as an uninterrupted run leaves it.
const Tree& UninterruptedResult() {
  static const Tree tree = [] {
    TestInstallation t;
    RunResult r = t.Run();
    EXPECT_EQ(r.status, 0) << r.err;
    return Installed(t);
  }();
  return tree;
}

std::string PlqBinary() {
  const char* dir = std::getenv("PLQ_BINARY_DIR");
  return std::string(dir ? dir : "") + "/src/app/plq";
}

// Puts the real program in the updater's folder `folder` (the fixture's is a stand-in).
void InstallProgram(const std::string& folder, const TestInstallation& t) {
  fs::create_directories(folder);
  const std::string program = folder + "plq";
  fs::remove(program);
  std::error_code ec;
  fs::create_hard_link(PlqBinary(), program, ec);
  if (ec) fs::copy_file(PlqBinary(), program);
  if (folder != t.updater()) fs::copy_file(t.program() + ".ini", program + ".ini");
}

// A child `plq --unattended` over the installation, from the program in `updaterFolder`,
// with its own runtime folder (its own login session) and `env` besides.
class Child {
 public:
  // `systemAs` names the installation another way (a link, ".."), relative to `cwd` when
  // given.
  Child(const TestInstallation& t, const std::string& updaterFolder,
        const std::vector<std::string>& env, const std::string& systemAs = "",
        const std::string& cwd = "", bool internet = false)
      : out_(runtime_ / "out.txt") {
    // `env` first: it may name another runtime folder (a shared login session).
    std::vector<std::string> vars = env;
    std::vector<std::string> defaults = {"PLQ_REGISTRY_DIR=" + (t.root() / "registry").string(),
                                         "XDG_RUNTIME_DIR=" + runtime_.path().string()};
    for (char** e = environ; *e; ++e) defaults.push_back(*e);
    for (const std::string& var : defaults) {
      const std::string name = var.substr(0, var.find('=') + 1);
      if (std::none_of(vars.begin(), vars.end(),
                       [&](const auto& v) { return v.starts_with(name); }))
        vars.push_back(var);
    }
    std::vector<std::string> args = {updaterFolder + "plq",
                                     "--unattended",
                                     "--system",
                                     systemAs.empty() ? t.system() : systemAs,
                                     "--source",
                                     t.source()};
    if (internet) args.resize(args.size() - 2), args.push_back("--internet");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the child ends (its exit status, or minus the signal that killed it) or
  // stops itself (0).
  int Wait() {
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, WUNTRACED, &usage);
    if (WIFSTOPPED(status)) return 0;
    pid_ = -1;
    peakKilobytes_ = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // The ended child's peak resident memory.
  long PeakKilobytes() const { return peakKilobytes_; }
  void Continue() { kill(pid_, SIGCONT); }
  void Signal(int signal) { kill(pid_, signal); }
  std::string Output() const { return ReadFile(out_); }

 private:
  TempDir runtime_;
  std::string out_;
  pid_t pid_ = -1;
  long peakKilobytes_ = 0;
};

class TransactionTest : public ::testing::Test {};

// The cases that run the program itself.
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(PlqBinary())) GTEST_SKIP() << "plq is not built here";
    UninterruptedResult();
  }
};

struct KillCase {
  const char* name;
  const char* point;  // where the run kills itself (PLQ_HALT_AT)
  bool undone;        // the start puts the installation back (else the run had committed)
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

// How the run is told where the installation is: every name must lead to one journal.
enum class Naming { Plain, ThroughALink, WithDotDot, RelativeWithDot };

// The --system argument for `naming` (empty: the plain folder) and the folder it is
// relative to.
std::pair<std::string, std::string> SystemArgument(const TestInstallation& t, Naming naming) {
  switch (naming) {
    case Naming::Plain:
      return {"", ""};
    case Naming::ThroughALink:
      fs::create_directory_symlink(t.system(), t.root() / "via");
      return {(t.root() / "via").string() + "/", ""};
    case Naming::WithDotDot:
      return {t.updater() + "../kalvora//", ""};
    case Naming::RelativeWithDot:
      return {"./kalvora/", t.root().string()};
  }
  return {"", ""};
}

const char* NamingText(Naming naming) {
  switch (naming) {
    case Naming::Plain:
      return "Plain";
    case Naming::ThroughALink:
      return "ThroughALink";
    case Naming::WithDotDot:
      return "WithDotDot";
    case Naming::RelativeWithDot:
      return "RelativeWithDot";
  }
  return "";
}

class KillTest : public ProgramRunTest,
                 public ::testing::WithParamInterface<std::tuple<KillCase, Naming>> {};

TEST_P(KillTest, StartRestoresTheInstallationAndTheNextRunCompletesIt) {
  const auto& [c, naming] = GetParam();
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());
  const std::string updaterIni = ReadFile(t.program() + ".ini");
  const auto [systemAs, cwd] = SystemArgument(t, naming);

  {
    Child killed(t, t.updater(), {std::string("PLQ_HALT_AT=") + c.point}, systemAs, cwd);
    ASSERT_EQ(killed.Wait(), -SIGKILL) << killed.Output();
  }
  ASSERT_NE(Snapshot(t.system()), before) << "the run was killed before it changed anything";
  // Writes cut short leave temporary files behind, wherever plq writes.
  WriteFile(t.system() + ".kalvora.exe.plqtmp-Ab12Cd", "half");
  WriteFile(t.updater() + "update/.upd.0002.mod.plqtmp-Ef34Gh", "half");
  WriteFile(t.updater() + "updlog/.update(x).rtf.plqtmp-Ij56Kl", "half");
  WriteFile(t.root() / "registry/.machine.reg.plqtmp-Mn78Op", "half");

  // The start, before anything else.
  RecoverAtStart(t.updater());
  const Tree started = Snapshot(t.system());
  if (c.undone) {
    EXPECT_EQ(started, before) << Describe(started) << "\nbefore:" << Describe(before);
  } else {
    for (const auto& [name, value] : started) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    EXPECT_EQ(ReadFile(t.system() + "hrmain.exe"), "hrmain 1");
  }
  EXPECT_EQ(ReadFile(t.program() + ".ini"), updaterIni);
  for (const auto& [name, value] : Snapshot(t.updater()))
    EXPECT_EQ(name.find(".plq"), std::string::npos) << name;
  for (const auto& name : TestInstallation::Files(t.root() / "registry"))
    EXPECT_EQ(name.find(".plqtmp"), std::string::npos) << name;

  // The next normal run installs as an uninterrupted one does, and says what the start did.
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  const Tree after = Installed(t);
  EXPECT_EQ(after, UninterruptedResult()) << Describe(after);
  if (c.undone) {
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Megszakadt frissítés visszaállítva"),
              r.lines.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillTest,
    ::testing::Combine(::testing::Values(KillCase{"Downloading", "download", true},
                                         KillCase{"Unpacking", "unpack", true},
                                         KillCase{"AfterTheBackups", "backups", true},
                                         KillCase{"HalfWayThroughTheCommands", "command#3", true},
                                         KillCase{"DuringTheCommit", "commit", true},
                                         KillCase{"BeforeTheCommitIsDurable", "commit-sync", false},
                                         KillCase{"AfterTheCommit", "committed", false},
                                         KillCase{"AfterTheMarkers", "markers", false}),
                       ::testing::Values(Naming::Plain, Naming::ThroughALink, Naming::WithDotDot,
                                         Naming::RelativeWithDot)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + NamingText(std::get<1>(info.param));
    });

// The same kills while the commands run beside the unpacking of later packages (modules whose
// lines read only their own files, no installation-specific package): the start puts the
// installation back and the next run installs it whole.
void PublishOverlapping(TestInstallation& t) {
  fs::remove_all(t.versionFolder() + "RegNum");
  t.Publish(TestInstallation::ModulesOfTheirOwn());
}

const Tree& UninterruptedOverlappingResult() {
  static const Tree tree = [] {
    TestInstallation t;
    PublishOverlapping(t);
    RunResult r = t.Run();
    EXPECT_EQ(r.status, 0) << r.err;
    return Installed(t);
  }();
  return tree;
}

class OverlapKillTest : public ProgramRunTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(OverlapKillTest, StartRestoresTheInstallationAndTheNextRunCompletesIt) {
  const KillCase& c = GetParam();
  const Tree& uninterrupted = UninterruptedOverlappingResult();
  TestInstallation t;
  PublishOverlapping(t);
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());
  const std::string note = (t.root() / "overlap.txt").string();
  {
    Child killed(t, t.updater(),
                 {std::string("PLQ_HALT_AT=") + c.point, "PLQ_OVERLAP_NOTE=" + note});
    ASSERT_EQ(killed.Wait(), -SIGKILL) << killed.Output();
  }
  EXPECT_EQ(ReadFile(note), "overlap\n");
  ASSERT_NE(Snapshot(t.system()), before) << "the run was killed before it changed anything";

  RecoverAtStart(t.updater());
  const Tree started = Snapshot(t.system());
  if (c.undone) {
    EXPECT_EQ(started, before) << Describe(started) << "\nbefore:" << Describe(before);
  } else {
    for (const auto& [name, value] : started) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
  }
  for (const auto& [name, value] : Snapshot(t.updater()))
    EXPECT_EQ(name.find(".plq"), std::string::npos) << name;

  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Installed(t), uninterrupted) << Describe(Installed(t));
  if (c.undone) {
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Megszakadt frissítés visszaállítva"),
              r.lines.end())
        << ::testing::PrintToString(r.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, OverlapKillTest,
    ::testing::Values(KillCase{"AfterTheBackups", "backups", true},
                      KillCase{"AtTheFirstCommand", "command", true},
                      // The second module's turn comes after the first one's lines ran.
                      KillCase{"UnpackingTheSecondModule", "unpack#2", true},
                      KillCase{"UnpackingTheLastModule", "unpack#3", true},
                      KillCase{"HalfWayThroughTheCommands", "command#4", true},
                      KillCase{"DuringTheCommit", "commit", true},
                      KillCase{"AfterTheCommit", "committed", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure (not a stop) at each step of the commit: the run ends either rolled back to the
// snapshot or with its changes standing, and its log says which; the next start and run
// complete it either way.
struct CommitFailureCase {
  const char* name;
  const char* point;  // PLQ_FAIL_AT
  bool undone;
};

void PrintTo(const CommitFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CommitFailureTest : public ProgramRunTest,
                          public ::testing::WithParamInterface<CommitFailureCase> {};

TEST_P(CommitFailureTest, EndsWhollyOneWayAndSaysWhich) {
  const CommitFailureCase& c = GetParam();
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());
  {
    Child failing(t, t.updater(), {std::string("PLQ_FAIL_AT=") + c.point});
    EXPECT_EQ(failing.Wait(), 1) << failing.Output();
    const std::string out = failing.Output();
    EXPECT_NE(out.find("Hiba! A frissítés megszakadt!"), std::string::npos) << out;
    if (c.undone) {
      EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
      EXPECT_NE(out.find("A félbemaradt telepítés visszaállítva"), std::string::npos) << out;
    } else {
      Tree files = Installed(t);
      Tree expected = UninterruptedResult();
      // The run stopped before it stored its history.
      files.erase("KALVORA.INI:LastUpd");
      expected.erase("KALVORA.INI:LastUpd");
      EXPECT_EQ(files, expected) << Describe(files);
      EXPECT_NE(out.find("A telepítés változásai érvényben maradnak"), std::string::npos) << out;
      EXPECT_EQ(out.find("visszaállítva"), std::string::npos) << out;
    }
  }
  for (const std::string& folder : {t.system(), t.updater()})
    for (const auto& [name, value] : Snapshot(folder))
      EXPECT_EQ(name.find(".plq-journal"), std::string::npos) << name;
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Installed(t), UninterruptedResult());
}

INSTANTIATE_TEST_SUITE_P(Steps, CommitFailureTest,
                         ::testing::Values(CommitFailureCase{"Start", "commit", true},
                                           CommitFailureCase{"Sync", "commit-sync", true},
                                           CommitFailureCase{"Committed", "committed", false},
                                           CommitFailureCase{"Markers", "markers", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A script line deletes the installation's INI, then the run is killed: the next unattended
// start puts the INI back before it looks for it, and installs.
// A run stopped right after its commit point, then a start that names the installation (so
// that its folder is looked at first): the run is finished in both folders, and nothing is
// left that a later start would take for a stale journal.
TEST_F(ProgramRunTest, StartNamingTheInstallationFinishesARunStoppedAtItsCommit) {
  for (const char* point : {"commit-sync", "committed"}) {
    SCOPED_TRACE(point);
    TestInstallation t;
    InstallProgram(t.updater(), t);
    {
      Child killed(t, t.updater(), {std::string("PLQ_HALT_AT=") + point});
      ASSERT_EQ(killed.Wait(), -SIGKILL) << killed.Output();
    }
    const RollbackReport r = RecoverAtStart(t.updater(), t.system());
    EXPECT_EQ(r.damaged, "");
    EXPECT_TRUE(r.committed);
    for (const std::string& folder : {t.system(), t.updater()})
      for (const auto& [name, value] : Snapshot(folder))
        EXPECT_EQ(name.find(".plq-journal"), std::string::npos) << name;
    RunResult next = t.Run();
    EXPECT_EQ(next.status, 0) << next.err;
  }
}

TEST_F(ProgramRunTest, LostSystemIniIsRecoveredBeforeItIsLookedFor) {
  TestInstallation t;
  InstallProgram(t.updater(), t);
  auto modules = TestInstallation::DefaultModules();
  modules[0].script.insert(modules[0].script.begin(), "DELETE <q-dox>kalvora.ini");
  t.Publish(modules);
  {
    Child killed(t, t.updater(), {"PLQ_HALT_AT=command#2"});
    ASSERT_EQ(killed.Wait(), -SIGKILL) << killed.Output();
  }
  ASSERT_FALSE(fs::exists(t.system() + "KALVORA.INI"));
  // The vendor takes the line back; the cached package goes with it.
  t.Publish(TestInstallation::DefaultModules());
  fs::remove(t.updater() + "update/upd.0001.mod");
  Child next(t, t.updater(), {});
  EXPECT_EQ(next.Wait(), 0) << next.Output();
  EXPECT_NE(next.Output().find("Megszakadt frissítés visszaállítva"), std::string::npos)
      << next.Output();
  EXPECT_EQ(Installed(t), UninterruptedResult()) << next.Output();
}

// The lock file: a dangling link in its place is not followed (nothing is made outside) and
// the lock still holds; one removed behind the run's back makes the run stop before its
// commit and undo what it did.
TEST_F(ProgramRunTest, LockFileCannotBeTurnedAgainstTheRun) {
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const std::string outside = (t.root() / "outside/").string();
  fs::create_directories(outside);
  fs::create_symlink(outside + "made-by-lock", t.system() + ".plq.lock");
  fs::create_symlink(outside + "made-by-updater-lock", t.updater() + ".plq.lock");
  const Tree before = Snapshot(t.system());

  Child first(t, t.updater(), {"PLQ_PAUSE_AT=command"});
  ASSERT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_TRUE(TestInstallation::Files(outside).empty());
  EXPECT_FALSE(fs::is_symlink(t.system() + ".plq.lock"));
  {
    Child refused(t, t.updater(), {});
    EXPECT_EQ(refused.Wait(), 4) << refused.Output();
  }
  // Taken away by someone else while the run works.
  fs::remove(t.system() + ".plq.lock");
  first.Continue();
  EXPECT_EQ(first.Wait(), 11) << first.Output();
  EXPECT_NE(first.Output().find("Hiba! A frissítés zárolását valami megszüntette: " + t.system() +
                                ".plq.lock"),
            std::string::npos)
      << first.Output();
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_TRUE(TestInstallation::Files(outside).empty());
}

// The two halves of a run killed before its commit, kept (a copy, a backup of the folders)
// and put back after that installation was completed: the next runs refuse them with their
// block, once and again, and change nothing; LastUpd still names what was installed.
TEST_F(ProgramRunTest, JournalPairOfAnEndedRunIsRefusedWhenPutBack) {
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const std::string kept = (t.root() / "kept").string();
  {
    Child killed(t, t.updater(), {"PLQ_HALT_AT=command#2"});
    ASSERT_EQ(killed.Wait(), -SIGKILL);
  }
  fs::create_directories(kept);
  fs::copy(t.system() + ".plq-journal", kept + "/system", fs::copy_options::recursive);
  fs::copy(t.updater() + ".plq-journal", kept + "/updater", fs::copy_options::recursive);
  {
    Child next(t, t.updater(), {});
    ASSERT_EQ(next.Wait(), 0) << next.Output();
  }
  ASSERT_EQ(Installed(t), UninterruptedResult());
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    for (const auto& [folder, half] :
         {std::pair{t.system(), kept + "/system"}, std::pair{t.updater(), kept + "/updater"}}) {
      fs::remove_all(folder + ".plq-journal");
      fs::copy(half, folder + ".plq-journal", fs::copy_options::recursive);
    }
    Child replayed(t, t.updater(), {});
    EXPECT_EQ(replayed.Wait(), 1) << replayed.Output();
    const std::string out = replayed.Output();
    EXPECT_NE(out.find("Hiba! A frissítési napló sérült vagy idegen, nem használható!"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("lezárult futásé"), std::string::npos) << out;
    EXPECT_EQ(out.find("Megszakadt frissítés visszaállítva"), std::string::npos) << out;
    // The refused pair stays for the administrator; everything else is the completed state.
    Tree now = Installed(t);
    std::erase_if(now, [](const auto& entry) { return entry.first.starts_with(".plq-journal"); });
    EXPECT_EQ(now, UninterruptedResult()) << Describe(now);
  }
}

TEST_F(ProgramRunTest, UnattendedRunUndoesAnInterruptedOneFirst) {
  TestInstallation t;
  InstallProgram(t.updater(), t);
  {
    Child killed(t, t.updater(), {"PLQ_HALT_AT=command#2"});
    ASSERT_EQ(killed.Wait(), -SIGKILL);
  }
  Child next(t, t.updater(), {});
  EXPECT_EQ(next.Wait(), 0) << next.Output();
  const std::string out = next.Output();
  EXPECT_NE(out.find("Megszakadt frissítés visszaállítva\n - visszaállított állományok: "),
            std::string::npos)
      << out;
  EXPECT_EQ(Installed(t), UninterruptedResult());
}

// Two runs at once: the first stops itself half-way through its commands (holding what it
// holds); the second, from another login session or another copy of the updater, is refused
// at once and changes nothing; the first then goes on and completes.
struct ConcurrentCase {
  const char* name;
  bool otherUpdaterFolder;
  const char* refusal;
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) {
  *os << c.name;
}

class ConcurrentTest : public ProgramRunTest,
                       public ::testing::WithParamInterface<ConcurrentCase> {};

TEST_P(ConcurrentTest, SecondRunIsRefusedAndChangesNothing) {
  const ConcurrentCase& c = GetParam();
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const std::string second = c.otherUpdaterFolder ? (t.root() / "plq2/").string() : t.updater();
  InstallProgram(second, t);

  Child first(t, t.updater(), {"PLQ_PAUSE_AT=command"});
  ASSERT_EQ(first.Wait(), 0) << first.Output();  // stopped half-way
  const Tree system = Snapshot(t.system());
  const Tree updater = Snapshot(t.updater());
  const std::string registry = ReadFile(t.root() / "registry/machine.reg");

  Child refused(t, second, {});
  EXPECT_EQ(refused.Wait(), 4) << refused.Output();
  EXPECT_NE(refused.Output().find(c.refusal), std::string::npos) << refused.Output();
  EXPECT_EQ(Snapshot(t.system()), system);
  EXPECT_EQ(Snapshot(t.updater()), updater);  // the staging folder and the log included
  EXPECT_EQ(ReadFile(t.root() / "registry/machine.reg"), registry);
  if (c.otherUpdaterFolder) {
    EXPECT_FALSE(fs::exists(second + "updlog"));
  }

  first.Continue();
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(Installed(t), UninterruptedResult());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConcurrentTest,
    ::testing::Values(
        ConcurrentCase{"TwoSessions", false, "Ebből a mappából már fut egy frissítés!"},
        ConcurrentCase{"TwoUpdaterFolders", true, "Ezen a telepítésen már fut egy frissítés!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two installations, each with its own updater folder (a test and a production system with
// their own timers), in one session where the wizard runs too: the first run stops half-way
// through its commands, the second runs whole meanwhile, then the first completes.
TEST_F(ProgramRunTest, RunsOfTwoInstallationsGoSideBySide) {
  TestInstallation test, production;
  InstallProgram(test.updater(), test);
  InstallProgram(production.updater(), production);
  TempDir session;
  const std::string runtime = "XDG_RUNTIME_DIR=" + session.path().string();
  // The wizard's single-copy lock, held as a running wizard holds it.
  const int wizard = open((session / "qDoxUpd_mtx.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(wizard, LOCK_EX | LOCK_NB), 0);

  Child first(test, test.updater(), {runtime, "PLQ_PAUSE_AT=command"});
  ASSERT_EQ(first.Wait(), 0) << first.Output();  // stopped, holding its locks
  Child second(production, production.updater(), {runtime});
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_EQ(Installed(production), UninterruptedResult());
  first.Continue();
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(Installed(test), UninterruptedResult());
  close(wizard);
}

// Between two command lines a folder of the installation, or the installation itself, is
// swapped for a link to an outside folder holding a canary for every name the run touches.
// The next line is refused; the rollback, and the start after it, act through the folders
// as the run opened them: nothing outside changes, and the installation is put back exactly
// or the journal stays with its block.
struct SwapCase {
  const char* name;
  const char* pause;   // PLQ_PAUSE_AT
  const char* folder;  // below the installation; "" for the installation itself
};

void PrintTo(const SwapCase& c, std::ostream* os) {
  *os << c.name;
}

class FolderSwapRunTest : public ProgramRunTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(FolderSwapRunTest, NothingOutsideChanges) {
  const SwapCase& c = GetParam();
  TestInstallation t;
  InstallProgram(t.updater(), t);
  // The second module writes into the folder the first one made.
  auto modules = TestInstallation::DefaultModules();
  modules[1].script = {"DELETE <q-dox>old.txt", "COPY report.inf <q-dox>docs"};
  t.Publish(modules);
  const Tree before = Snapshot(t.system());
  const std::string outside = (t.root() / "outside").string();
  fs::create_directories(outside + "/docs");
  for (const char* name : {"kalvora.exe", "kalvora.~exe", "hrmain.exe", "hrmain.~exe", "old.txt",
                           "report.inf", "readme.txt", "docs/readme.txt", "license.key"})
    WriteFile(outside + "/" + name, "canary");
  const Tree canaries = Snapshot(outside);

  Child run(t, t.updater(), {std::string("PLQ_PAUSE_AT=") + c.pause});
  ASSERT_EQ(run.Wait(), 0) << run.Output();  // stopped between two lines
  const std::string swapped = t.system() + c.folder;
  const std::string real = swapped.substr(0, swapped.size() - 1);
  ASSERT_TRUE(fs::is_directory(real)) << real;
  fs::rename(real, real + ".moved");
  fs::create_directory_symlink(std::string(c.folder).empty() ? outside : outside + "/docs", real);
  run.Continue();
  EXPECT_NE(run.Wait(), 0) << run.Output();
  EXPECT_EQ(Snapshot(outside), canaries) << Describe(Snapshot(outside));
  // A start with the link still there touches nothing outside either.
  RecoverAtStart(t.updater());
  EXPECT_EQ(Snapshot(outside), canaries) << Describe(Snapshot(outside));
  fs::remove(real);
  fs::rename(real + ".moved", real);
  if (std::string(c.folder).empty()) {
    // The run's own folder, opened at its start, was undone wherever it went.
    EXPECT_EQ(Snapshot(t.system()), before) << run.Output();
  } else {
    // Behind the link the run's new file could not be reached: the journal stays for the
    // next start, which finishes the undo once the folder is back.
    EXPECT_NE(run.Output().find("A visszaállítást a következő indítás megismétli."),
              std::string::npos)
        << run.Output();
    RecoverAtStart(t.updater());
    EXPECT_EQ(Snapshot(t.system()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, FolderSwapRunTest,
    ::testing::Values(SwapCase{"InstallationAfterTheFirstLine", "command", ""},
                      SwapCase{"InstallationAfterTheSecondLine", "command#2", ""},
                      SwapCase{"InstallationAfterTheThirdLine", "command#3", ""},
                      SwapCase{"NewFolderAfterTheSecondLine", "command#2", "docs/"},
                      SwapCase{"NewFolderAfterTheThirdLine", "command#3", "docs/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A package that unpacks to far more than its size: a zero-filled entry past 4 GiB in a few
// megabytes, and 200 000 empty entries. Each is refused before it is unpacked, as a failed
// unpacking ends the run; the staging stays small, the installation as it was, and the
// program's peak memory (measured, not timed) stays near an ordinary run's.
struct BombCase {
  const char* name;
  const char* python;  // writes the package to sys.argv[1]
  const char* refusal;
};

void PrintTo(const BombCase& c, std::ostream* os) {
  *os << c.name;
}

class PackageBombTest : public ProgramRunTest, public ::testing::WithParamInterface<BombCase> {};

TEST_P(PackageBombTest, IsRefusedBeforeItFillsDiskOrMemory) {
  const BombCase& c = GetParam();
  TestInstallation t;
  InstallProgram(t.updater(), t);
  long ordinary = 0;
  {
    TestInstallation plain;
    InstallProgram(plain.updater(), plain);
    Child run(plain, plain.updater(), {});
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    ordinary = run.PeakKilobytes();
  }
  const std::string bomb = (t.root() / "bomb.mod").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 -c '" + std::string(c.python) + "' " + bomb).c_str()),
            0);
  // The catalogue states the bomb's true size: only its content is hostile.
  auto modules = TestInstallation::DefaultModules();
  modules.push_back({"0004", "*", {"COPY a.txt <q-dox>"}, {{"a.txt", "a"}}});
  t.Publish(modules);
  const std::string package = t.versionFolder() + "upd.0004.mod";
  modules.back().sizeError =
      static_cast<long long>(fs::file_size(bomb)) - static_cast<long long>(fs::file_size(package));
  t.Publish(modules);
  fs::copy_file(bomb, package, fs::copy_options::overwrite_existing);

  Child run(t, t.updater(), {});
  EXPECT_EQ(run.Wait(), ExitStatusFor(RunEnd::UnpackingFailed)) << run.Output();
  EXPECT_NE(run.Output().find(c.refusal), std::string::npos) << run.Output();
  // No module was installed (the installation's own package stands, as it always does).
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
  EXPECT_FALSE(fs::exists(t.system() + "zeros.bin"));
  EXPECT_FALSE(fs::exists(t.system() + "e1"));
  std::uintmax_t staged = 0;
  if (fs::exists(t.updater() + "updtmp"))
    for (const auto& e : fs::recursive_directory_iterator(t.updater() + "updtmp"))
      if (e.is_regular_file()) staged += e.file_size();
  EXPECT_LT(staged, 64u << 20);
  EXPECT_LT(run.PeakKilobytes(), ordinary + 64 * 1024) << "ordinary run: " << ordinary << " kB";
}

INSTANTIATE_TEST_SUITE_P(
    Bombs, PackageBombTest,
    ::testing::Values(
        BombCase{"ZeroFilledEntryPastFourGiB",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED, compresslevel=9) "
                 "as z:\n"
                 "  z.writestr(\"update.cmd\", \"COPY zeros.bin <q-dox>\\r\\n\")\n"
                 "  with z.open(\"zeros.bin\", \"w\", force_zip64=True) as f:\n"
                 "    chunk = bytes(1 << 24)\n"
                 "    for i in range(4100 * (1 << 20) // len(chunk)): f.write(chunk)\n",
                 "a csomag méretének több mint 200-szerese; nem bontható ki"},
        BombCase{"TwoHundredThousandEntries",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                 "  z.writestr(\"update.cmd\", \"COPY e1 <q-dox>\\r\\n\")\n"
                 "  for i in range(200000): z.writestr(\"e%d\" % i, b\"\")\n",
                 "200001 bejegyzést tartalmaz, legfeljebb 100000 lehet"}),
    [](const auto& info) { return std::string(info.param.name); });

// Something in the lock file's place that is not a file: the lock fails closed. The run is
// refused before it changes anything (exit 4) and says why, for either folder.
struct LockPlaceCase {
  const char* name;
  const char* kind;  // as the refusal names it
  void (*make)(const std::string& path);
};

void PrintTo(const LockPlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class LockPlaceTest : public TransactionTest,
                      public ::testing::WithParamInterface<std::tuple<LockPlaceCase, bool>> {};

TEST_P(LockPlaceTest, RunIsRefusedBeforeAnyChange) {
  const auto& [c, inUpdater] = GetParam();
  TestInstallation t;
  const std::string lock = (inUpdater ? t.updater() : t.system()) + ".plq.lock";
  c.make(lock);
  const Tree system = Snapshot(t.system());
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 4) << r.err;
  const std::string refusal = std::string("Hiba! A frissítés zárolófájlja helyén ") + c.kind +
                              " áll, nem a frissítő állománya: " + lock;
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), refusal), r.lines.end()) << r.err;
  EXPECT_EQ(Snapshot(t.system()), system);
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
  EXPECT_FALSE(fs::is_regular_file(lock));
}

INSTANTIATE_TEST_SUITE_P(
    Places, LockPlaceTest,
    ::testing::Combine(
        ::testing::Values(
            LockPlaceCase{"Folder", "mappa",
                          [](const std::string& path) { fs::create_directory(path); }},
            LockPlaceCase{
                "Fifo", "FIFO",
                [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
            LockPlaceCase{"Socket", "socket",
                          [](const std::string& path) {
                            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                            sockaddr_un address{};
                            address.sun_family = AF_UNIX;
                            ASSERT_LT(path.size(), sizeof address.sun_path);
                            std::copy(path.begin(), path.end(), address.sun_path);
                            ASSERT_EQ(
                                bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                            close(fd);
                          }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_InTheUpdaterFolder" : "_InTheInstallation");
    });

TEST_F(TransactionTest, RunFailingHalfWayLeavesTheInstallationAsItWas) {
  TestInstallation t;
  auto modules = TestInstallation::DefaultModules();
  // The second module's second command names a file its package lacks.
  modules[1].script = {"DELETE <q-dox>old.txt", "COPY sub\\lib.dll <q-dox>"};
  modules[1].files = {{"sub/lib.dll", "lib"}};
  t.Publish(modules);
  const Tree before = Snapshot(t.system());
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Hiányzó állomány: (0002:lib.dll)!"),
            r.lines.end());
}

TEST_F(TransactionTest, DamagedRegistryLineCostsOnlyItself) {
  TestInstallation t;
  const std::string file = (t.root() / "registry/machine.reg").string();
  std::string text = ReadFile(file);
  const std::string damaged = "\"Wide\"=dword:123456789";
  const std::string anchor = "[HKEY_LOCAL_MACHINE\\Software\\Kalvora\\HR\\MINTA]\n";
  ASSERT_NE(text.find(anchor), std::string::npos) << text;
  text.insert(text.find(anchor) + anchor.size(), damaged + "\n");
  WriteFile(file, text);

  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", "LastUpd"), "0002");
  EXPECT_EQ(TestInstallation::RegistryString("sysPath"), t.system());
  EXPECT_NE(ReadFile(file).find(anchor + damaged + "\n"), std::string::npos);
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                          [](const std::string& l) {
                            return l.starts_with("Figyelmeztetés! Sérült sor") &&
                                   l.find("machine.reg:") != std::string::npos;
                          }),
            1);
}

// Whatever ends a run, its reason is in the run's log, under the failure's headline.
struct ReasonCase {
  const char* name;
  std::function<void(TestInstallation&)> setup;
  const char* reason;  // in the line after the headline
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, FailureReasonIsInTheLog) {
  const ReasonCase& c = GetParam();
  TestInstallation t;
  c.setup(t);
  const Tree before = Snapshot(t.system());
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 1);
  auto at = std::find(r.lines.begin(), r.lines.end(), "Hiba! A frissítés megszakadt!");
  ASSERT_NE(at, r.lines.end()) << r.err;
  ASSERT_NE(at + 1, r.lines.end());
  EXPECT_NE(at[1].find(c.reason), std::string::npos) << at[1];
  EXPECT_EQ(Snapshot(t.system()), before);
  EXPECT_FALSE(fs::exists(t.updater() + "update/update.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ReasonTest,
    ::testing::Values(ReasonCase{"TruncatedCatalogueArchive",
                                 [](TestInstallation& t) {
                                   const std::string archive = t.versionFolder() + "update.mod";
                                   const std::string bytes = ReadFile(archive);
                                   WriteFile(archive, bytes.substr(0, bytes.size() / 2));
                                 },
                                 "update.mod"},
                      ReasonCase{"CatalogueBeyondItsBound",
                                 [](TestInstallation& t) {
                                   // 200 KB that would unpack to 65 MB.
                                   WriteZip(t.versionFolder() + "update.mod",
                                            {ZipItem("update.ini", std::string(65u << 20, ' '))});
                                 },
                                 "a katalógus túl nagy"}),
    [](const auto& info) { return std::string(info.param.name); });

// A small file system (256 KiB) mounted at `docs` holding "readme.txt", for the test's length.
struct DocsMount {
  explicit DocsMount(std::string folder) : path(std::move(folder)) {
    fs::create_directories(path);
    ok = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (ok) WriteFile(path + "/readme.txt", "Régi olvass el");
  }
  ~DocsMount() {
    if (ok) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool ok = false;
};

// A small file system in the installation's "docs" folder, filled up by the run's copies:
// the run fails with the system's reason in its log, and everything is as it was.
TEST_F(TransactionTest, FullDiskLeavesEverythingAsItWas) {
  TestInstallation t;
  const std::string docs = t.system() + "docs";
  DocsMount mounted(docs);
  if (!mounted.ok) GTEST_SKIP() << "cannot mount a tmpfs here (root needed)";

  std::string big(512 * 1024, '\0');
  std::mt19937 random(7);
  for (auto& ch : big) ch = static_cast<char>(random());
  auto modules = TestInstallation::DefaultModules();
  modules[0].script.push_back("COPY big.dat <q-dox>docs");
  modules[0].files.emplace_back("big.dat", big);
  t.Publish(modules);

  const Tree before = Snapshot(t.system());
  const std::string updaterIni = ReadFile(t.program() + ".ini");
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_EQ(ReadFile(t.program() + ".ini"), updaterIni);
  auto at = std::find(r.lines.begin(), r.lines.end(), "Hiba! A frissítés megszakadt!");
  ASSERT_NE(at, r.lines.end());
  ASSERT_NE(at + 1, r.lines.end());
  EXPECT_NE(at[1].find("big.dat"), std::string::npos) << at[1];
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "A félbemaradt telepítés visszaállítva"),
            r.lines.end());
  // The registry store is whole and readable.
  auto key = OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\MINTA", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("sysPath"), t.system());
}

// A copy that fails on a read-only mount inside the installation: the file it would have
// replaced was never changed, so the rollback leaves it alone instead of failing on it, and
// nothing is left over for the next start.
TEST_F(TransactionTest, ReadOnlyMountFailsOnlyTheCopy) {
  TestInstallation t;
  const std::string docs = t.system() + "docs";
  DocsMount mounted(docs);
  if (!mounted.ok) GTEST_SKIP() << "cannot mount a tmpfs here (root needed)";
  ASSERT_EQ(mount("tmpfs", docs.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0);

  const Tree before = Snapshot(t.system());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult r = t.Run();
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
    for (const auto& line : r.lines)
      EXPECT_EQ(line.find("nem állítható vissza"), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(t.system() + ".plq-journal"));
    EXPECT_FALSE(fs::exists(t.updater() + ".plq-journal"));
  }
}

}  // namespace
}  // namespace plq::test

namespace plq::test {
namespace {

// A signal at each stage of a real run: the run stops at its next safe point, rolls back
// what it had begun exactly as a failed command does, says "stopped", and exits 128 + the
// signal. Without the installation's own package, every stop leaves the installation as
// it was.
struct StopCase {
  const char* name;
  const char* point;  // where the run pauses (PLQ_PAUSE_AT) to be signalled
  int signal;
  bool rolledBack;  // the installation steps had begun
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StopTest : public ProgramRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopsAtTheNextSafePointAndLeavesTheInstallationExact) {
  const StopCase& c = GetParam();
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());

  Child run(t, t.updater(), {std::string("PLQ_PAUSE_AT=") + c.point});
  ASSERT_EQ(run.Wait(), 0) << run.Output();  // paused there
  run.Signal(c.signal);
  run.Continue();
  EXPECT_EQ(run.Wait(), 128 + c.signal) << run.Output();

  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_NE(run.Output().find("A frissítés leállítva!"), std::string::npos) << run.Output();
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "stopped");
  EXPECT_EQ(record["exit_status"], std::to_string(128 + c.signal));
  EXPECT_EQ(record["rolled_back"], c.rolledBack ? "true" : "false");
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
  // Nothing is left for the next start to put right: it installs as if no run had been.
  Child next(t, t.updater(), {});
  EXPECT_EQ(next.Wait(), 0) << next.Output();
  EXPECT_EQ(next.Output().find("Megszakadt frissítés"), std::string::npos) << next.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StopTest,
    ::testing::Values(StopCase{"BetweenDownloads", "download", SIGTERM, false},
                      StopCase{"WhileUnpacking", "unpack", SIGINT, false},
                      StopCase{"AfterTheBackups", "backups", SIGTERM, true},
                      StopCase{"AfterTheFirstCommand", "command", SIGTERM, true},
                      StopCase{"AfterTheSecondCommand", "command#2", SIGHUP, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal while the commands run beside the unpacking of later packages: the run stops at
// the next module's turn, undoes the commands that ran, and ends as stopped.
TEST_F(ProgramRunTest, StopWhileLaterModulesUnpackUndoesTheCommands) {
  TestInstallation t;
  PublishOverlapping(t);
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());
  const std::string note = (t.root() / "overlap.txt").string();
  Child run(t, t.updater(), {"PLQ_PAUSE_AT=unpack#2", "PLQ_OVERLAP_NOTE=" + note});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  run.Signal(SIGTERM);
  run.Continue();
  EXPECT_EQ(run.Wait(), 143) << run.Output();
  EXPECT_EQ(ReadFile(note), "overlap\n");
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  const std::string out = run.Output();
  EXPECT_NE(out.find("A frissítés leállítva!"), std::string::npos) << out;
  EXPECT_NE(out.find("A félbemaradt telepítés visszaállítva"), std::string::npos) << out;
  // The commands' lines join the log only after a whole unpacking block.
  EXPECT_EQ(out.find(" - 0001:"), std::string::npos) << out;
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "stopped");
  EXPECT_EQ(record["rolled_back"], "true");
  Child next(t, t.updater(), {});
  EXPECT_EQ(next.Wait(), 0) << next.Output();
  EXPECT_EQ(Installed(t), UninterruptedOverlappingResult()) << Describe(Installed(t));
}

// A second signal while the rollback works changes nothing: the rollback goes to its end and
// the status is the first signal's.
TEST_F(ProgramRunTest, SecondSignalDuringTheRollbackChangesNothing) {
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  InstallProgram(t.updater(), t);
  const Tree before = Snapshot(t.system());

  Child run(t, t.updater(), {"PLQ_PAUSE_AT=command,rollback"});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  run.Signal(SIGTERM);
  run.Continue();
  // The run stops again just before it rolls back; both signals land in the rollback.
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  run.Signal(SIGINT);
  run.Signal(SIGTERM);
  run.Continue();
  EXPECT_EQ(run.Wait(), 143) << run.Output();
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_NE(run.Output().find("A félbemaradt telepítés visszaállítva"), std::string::npos)
      << run.Output();
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], "stopped");
}

// A signal while a package is on its way: the transfer is aborted at once (the server sends
// nothing more and a run would otherwise wait for its deadline), what arrived stays for the
// next run to continue from, and the run ends as stopped.
TEST_F(ProgramRunTest, SignalAbortsTheTransferUnderWay) {
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  InstallProgram(t.updater(), t);
  const fs::path mirror = t.root() / "http";
  fs::create_directories(mirror);
  fs::copy(t.versionFolder(), mirror / TestInstallation::kVersion, fs::copy_options::recursive);
  WriteFile(t.root() / "rules.json", R"({"/16.1.0.1/upd.0001.mod": {"stall": 100}})");
  ServerProcess server({kSystemPython, (SourceDir() / "tests/transfer/http_server.py").string(),
                        mirror.string(), "{portfile}", (t.root() / "http.log").string(),
                        (t.root() / "rules.json").string()});
  const std::string ini = t.updater() + "plq.ini";
  TestInstallation::SetIni(ini, "service", "UpdateDomain",
                           "localhost:" + std::to_string(server.port()));
  TestInstallation::SetIni(ini, "service", "RetryPauses", "");
  const Tree before = Snapshot(t.system());

  Child run(t, t.updater(), {}, "", "", true);
  const std::string part = t.updater() + "update/upd.0001.mod.plq-part";
  for (int i = 0; i < 200 && !fs::exists(part); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(part)) << run.Output();
  const auto signalled = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 143) << run.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));
  EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  EXPECT_EQ(fs::file_size(part), 100u);
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], "stopped");
}

// A log disk that fills during the run: the closing line names no file, and last-run.json
// says the log was not saved, and why.
TEST_F(ProgramRunTest, LogThatCouldNotBeSavedIsNeverClaimed) {
  if (geteuid() != 0) GTEST_SKIP() << "cannot mount a tmpfs here (root needed)";
  TestInstallation t;
  InstallProgram(t.updater(), t);
  const std::string logs = t.updater() + "updlog";
  fs::create_directories(logs);
  ASSERT_EQ(mount("tmpfs", logs.c_str(), "tmpfs", 0, "size=256k"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{logs};

  Child run(t, t.updater(), {"PLQ_PAUSE_AT=command"});
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  // Full but for two pages: the catalogues' names and last-run.json fit, the log does not.
  {
    std::ofstream filler(logs + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  fs::resize_file(logs + "/filler", fs::file_size(logs + "/filler") / 4096 * 4096 - 8192);
  run.Continue();
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  const std::string out = run.Output();
  EXPECT_NE(out.find("Hiba! A frissítés naplója nem menthető:"), std::string::npos) << out;
  EXPECT_EQ(out.find("A frissítés jelentése megtalálható"), std::string::npos) << out;
  auto record = ReadResult("json", logs + "/last-run.json");
  EXPECT_EQ(record["end"], "installed");
  EXPECT_EQ(record["log_file"], "null");
  EXPECT_FALSE(record["log_error"].empty());
}

}  // namespace
}  // namespace plq::test
