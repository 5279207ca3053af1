// Going back after an update, as an administrator does it: two updates in two runs, then
// `plq --restore` twice; the installation comes back byte for byte (contents, bits, times,
// folders) with its history values, the restored modules stay held, and the points keep
// within their bounds.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "journal/run_lock.h"
#include "platform/ini_file.h"
#include "restore/restore_store.h"
#include "restore_fixture.h"
#include "run/run_record.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

std::string Ini(const TestInstallation& t, const std::string& key) {
  return IniFile(t.system() + "KALVORA.INI").ReadString("update", key, "");
}

// Two runs: the default modules, then a module that replaces a program file, adds a folder
// and removes a file the first run added. The states before each run.
struct TwoRuns {
  TestInstallation t;
  Tree beforeFirst, beforeSecond, afterSecond;
  // Uses EXPECT because googletest's ASSERT macros return from the function, which a constructor
  // does not allow. Each state is taken just before the run whose point must bring it back.
  TwoRuns() {
    beforeFirst = State(t);
    RunResult first = t.Run();
    EXPECT_EQ(first.status, 0) << first.err;
    beforeSecond = State(t);
    t.Publish(WithSecondUpdate());
    RunResult second = t.Run();
    EXPECT_EQ(second.status, 0) << second.err;
    afterSecond = State(t);
  }
};

// Each restore uses up the newest point: the first undoes 000002 with module 0004, the second
// 000001 with 0001 and 0002, and the third finds none and leaves the files alone.
TEST(RestoreRun, TwoRestoresGiveBackEachStateThenThereIsNothingLeft) {
  TwoRuns runs;
  TestInstallation& t = runs.t;
  // The second run must really have changed something, or the comparison after the restore would
  // also hold for a restore that did nothing.
  ASSERT_NE(runs.afterSecond, runs.beforeSecond);
  ASSERT_TRUE(fs::exists(t.system() + "lib/new.dll"));

  RunResult r = Restore(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasLine(r, "A visszaállítás megtörtént!"));
  EXPECT_TRUE(HasText(r, " - visszaállítva: " + t.system() + "hrmain.exe"));
  EXPECT_TRUE(HasText(r, " - eltávolítva: " + t.system() + "lib/new.dll"));
  EXPECT_TRUE(HasText(r, " - mappa eltávolítva: " + t.system() + "lib"));
  EXPECT_EQ(State(t), runs.beforeSecond) << Describe(State(t));
  // Reported like a run: its log file and record.
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "restored");
  EXPECT_EQ(record["exit_status"], "0");
  EXPECT_EQ(record["modules_restored"], "0004");
  EXPECT_TRUE(fs::exists(record["log_file"])) << record["log_file"];

  r = Restore(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State(t), runs.beforeFirst) << Describe(State(t));
  // Modules join the list in the order they were restored: 0004 from the first restore, then 0001
  // and 0002 from the second.
  EXPECT_EQ(Ini(t, "Held"), "0004,0001,0002");

  r = Restore(t);
  EXPECT_EQ(r.status, kExitNothingToRestore);
  EXPECT_TRUE(HasText(r, "Nincs visszaállítható frissítés"));
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], "nothing to restore");
  EXPECT_EQ(State(t), runs.beforeFirst);
}

// The restore points on another file system than the installation: the originals are copied
// in (with their bits and times) and copied back, and everything still comes back exactly.
TEST(RestoreRun, PointsOnAnotherFileSystemAreCopiesThatGiveEverythingBack) {
  TestInstallation t;
  const std::string points = t.updater() + "restore";
  fs::create_directories(points);
  if (geteuid() != 0 || mount("tmpfs", points.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (root needed)";
  // Declared after t, so it is destroyed first: the tmpfs is detached before t is torn down, also
  // when an ASSERT leaves the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{points};
  // The small file system holds the database's backup too: no room kept beyond it.
  TestInstallation::SetIni(t.program() + ".ini", "service", "FreeSpaceMarginMB", "0");
  const Tree beforeFirst = State(t);
  ASSERT_EQ(t.Run().status, 0);
  const Tree beforeSecond = State(t);
  t.Publish(WithSecondUpdate());
  ASSERT_EQ(t.Run().status, 0);
  RunResult r = Restore(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State(t), beforeSecond) << Describe(State(t));
  r = Restore(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State(t), beforeFirst) << Describe(State(t));
}

TEST(RestoreRun, ToTheOlderPointUndoesTheNewerFirst) {
  TwoRuns runs;
  RunResult list = ListPoints(runs.t);
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(list.lines.size(), 2u);
  // Newest first: name, date, modules, files, size.
  EXPECT_TRUE(list.lines[0].starts_with("000002\t")) << list.lines[0];
  EXPECT_NE(list.lines[0].find("\t0004\t"), std::string::npos) << list.lines[0];
  EXPECT_NE(list.lines[1].find("\t0001,0002\t"), std::string::npos) << list.lines[1];

  // Naming the older point goes back over both: 000002 is undone first, then 000001, so one call
  // does what two plain restores do.
  RunResult r = Restore(runs.t, "000001");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State(runs.t), runs.beforeFirst) << Describe(State(runs.t));
  EXPECT_EQ(ListPoints(runs.t).status, kExitNothingToRestore);

  // The first pair has no points left, so a fresh one shows that an unknown name restores nothing
  // even when points exist.
  TwoRuns other;
  EXPECT_EQ(Restore(other.t, "000009").status, kExitNothingToRestore);
  EXPECT_EQ(State(other.t), other.afterSecond);
}

TEST(RestoreRun, AFileChangedSinceIsRefusedUnlessForced) {
  TestInstallation t;
  const Tree before = State(t);
  ASSERT_EQ(t.Run().status, 0);
  WriteFile(t.system() + "kalvora.exe", "patched by hand");
  const Tree edited = State(t);

  // Only the edited file is named; docs/readme.txt is still as the run left it. The refusal covers
  // the whole restore, so no other file goes back either.
  RunResult r = Restore(t);
  EXPECT_EQ(r.status, kExitRestoreRefused);
  EXPECT_TRUE(HasText(r, " - " + t.system() + "kalvora.exe")) << r.err;
  EXPECT_FALSE(HasText(r, " - " + t.system() + "docs/readme.txt"));
  EXPECT_EQ(State(t), edited);
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], "restore refused");

  // --verify says the same, and what is missing.
  fs::remove(t.system() + "docs/readme.txt");
  RunResult v = Verify(t);
  EXPECT_EQ(v.status, 1);
  EXPECT_TRUE(HasLine(v, "megváltozott\t" + t.system() + "kalvora.exe")) << v.lines.size();
  EXPECT_TRUE(HasLine(v, "hiányzik\t" + t.system() + "docs/readme.txt"));

  // Force overrides the check for both files: the edited kalvora.exe gives way to its state before
  // the run, and readme.txt, which the run had added, may already be gone.
  r = Restore(t, "", true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State(t), before) << Describe(State(t));
}

TEST(RestoreRun, WaitsForNoRunButIsRefusedWhileOneHoldsTheInstallation) {
  TestInstallation t;
  ASSERT_EQ(t.Run().status, 0);
  const Tree after = State(t);
  {
    // The block bounds the lock: Restore and Release must both give up while it is held, and it is
    // let go at the closing brace so that the last Restore succeeds.
    auto lock = RunLock::TryTake(t.system());
    ASSERT_TRUE(lock);
    RunResult r = Restore(t);
    EXPECT_EQ(r.status, kExitAlreadyRunning);
    EXPECT_NE(r.err.find("Ezen a telepítésen már fut egy frissítés!"), std::string::npos) << r.err;
    EXPECT_EQ(Release(t).status, kExitAlreadyRunning);
    EXPECT_EQ(State(t), after);
  }
  EXPECT_EQ(Restore(t).status, 0);
}

TEST(RestoreRun, VerifyIsQuietOverAnUntouchedInstallation) {
  TestInstallation t;
  EXPECT_EQ(Verify(t).status, kExitNothingToRestore);
  ASSERT_EQ(t.Run().status, 0);
  RunResult v = Verify(t);
  EXPECT_EQ(v.status, 0) << v.err;
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_TRUE(v.lines[0].starts_with("Minden állomány egyezik")) << v.lines[0];
}

TEST(RestoreRun, RestoredModulesAreHeldUntilANewerOneOrARelease) {
  TestInstallation t;
  // The installation's own package is its data, not a module: leave it out here.
  fs::remove_all(t.versionFolder() + "RegNum");
  const Tree before = State(t);
  ASSERT_EQ(t.Run().status, 0);
  ASSERT_EQ(Restore(t).status, 0);

  // The nightly run installs nothing and says why.
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasLine(r, "Visszatartott modul (kihagyva): 0001"));
  EXPECT_TRUE(HasLine(r, "Visszatartott modul (kihagyva): 0002"));
  EXPECT_EQ(State(t), before) << Describe(State(t));
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["modules_held"],
            "[{\"module\": \"0001\", \"reason\": \"restored\"}, "
            "{\"module\": \"0002\", \"reason\": \"restored\"}]");
  RunResult check = t.Check();
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_TRUE(HasLine(check, "0001\t*\t" +
                                 std::to_string(fs::file_size(t.versionFolder() + "upd.0001.mod")) +
                                 "\tvisszatartva"))
      << (check.lines.empty() ? "" : check.lines[0]);

  // The vendor answers with a newer module of 0001's component: both install, 0002 stays.
  t.Publish(WithSecondUpdate("0004", "*"));
  // 0004 has the same component "*" as 0001, so its arrival ends the hold on 0001 and this run
  // installs both; 0002 is still skipped.
  r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HasText(r, "újabb modulja érkezett: 0001"));
  EXPECT_TRUE(HasLine(r, "Visszatartott modul (kihagyva): 0002"));
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(ReadFile(t.system() + "hrmain.exe"), "hrmain 0004");
  // Deleting old.txt is 0002's work: the file staying shows that 0002 was skipped, and its absence
  // after the release below shows that it was installed.
  EXPECT_TRUE(fs::exists(t.system() + "old.txt"));
  EXPECT_EQ(Ini(t, "Held"), "0002");

  // Released, 0002 installs although LastUpd has passed it.
  RunResult released = Release(t, {"0002"});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_TRUE(HasLine(released, "Feloldva: 0002"));
  EXPECT_EQ(Release(t, {"0009"}).status, 1);
  r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(t.system() + "old.txt"));
  EXPECT_TRUE(fs::exists(t.system() + "report.inf"));
  EXPECT_EQ(Ini(t, "Held"), "");
  EXPECT_EQ(Ini(t, "Released"), "");
}

TEST(RestoreRun, TheOldestPointsGoBeyondTheCountAndTheRoom) {
  TestInstallation t;
  std::vector<TestModule> modules = TestInstallation::DefaultModules();
  RunResult r;
  // Four runs make four points. Run 0 installs the default modules; runs 1 to 3 add 0004, 0005 and
  // 0006 (run + 3), so each has something new to install. The fourth point exceeds the three that
  // are kept, and 000001 is dropped.
  for (int run = 0; run < 4; ++run) {
    if (run > 0) {
      const std::string name = "000" + std::to_string(run + 3);
      modules.push_back({name, "*", {"COPY hrmain.exe <q-dox>"}, {{"hrmain.exe", name}}});
      t.Publish(modules);
    }
    r = t.Run();
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(HasText(r, "Régi visszaállítási pont törölve: 000001"));
  RunResult list = ListPoints(t);
  ASSERT_EQ(list.lines.size(), 3u);
  EXPECT_TRUE(list.lines[2].starts_with("000002\t")) << list.lines[2];

  // No room at all: only the newest stays.
  TestInstallation::SetIni(t.program() + ".ini", "service", "RestorePointsMaxMB", "0");
  modules.push_back({"0008", "*", {"COPY hrmain.exe <q-dox>"}, {{"hrmain.exe", "0008"}}});
  t.Publish(modules);
  ASSERT_EQ(t.Run().status, 0);
  list = ListPoints(t);
  ASSERT_EQ(list.lines.size(), 1u);
  // Numbering goes on after dropped points: the fifth run's point is 000005, and it outlasts a
  // limit of 0 MB because the newest one is kept.
  EXPECT_TRUE(list.lines[0].starts_with("000005\t")) << list.lines[0];

  // None kept at all.
  TestInstallation::SetIni(t.program() + ".ini", "service", "RestorePoints", "0");
  modules.push_back({"0009", "*", {"COPY hrmain.exe <q-dox>"}, {{"hrmain.exe", "0009"}}});
  t.Publish(modules);
  ASSERT_EQ(t.Run().status, 0);
  // With RestorePoints at 0 the sixth run makes no point of its own, so the newest in the list is
  // still the fifth run's.
  EXPECT_TRUE(ListPoints(t).lines[0].starts_with("000005\t"));
}

// Nights with nothing to install make no point: three of them do not push out the point of
// the last real update.
TEST(RestoreRun, RunsThatInstallNothingLeaveThePointsAsTheyWere) {
  TestInstallation t;
  ASSERT_EQ(t.Run().status, 0);
  const std::vector<std::string> before = ListPoints(t).lines;
  ASSERT_EQ(before.size(), 1u);
  // Three is also the number of points kept in the test above, so a point made each night would
  // push out 000001. Whole lines are compared below, so its date and size must stay the same too.
  for (int night = 0; night < 3; ++night) {
    RunResult r = t.Run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasText(r, "Visszaállítási pont:")) << r.err;
  }
  EXPECT_EQ(ListPoints(t).lines, before);
}

// A point that someone else made or changed is never acted on: the restore is refused with
// its block and nothing inside or outside the installation changes.
struct PlantedCase {
  const char* name;
  // point is the point's own folder, ending in a slash. A plain function pointer is enough because
  // the lambdas below capture nothing.
  void (*plant)(const TestInstallation& t, const std::string& point);
};

// googletest finds PrintTo through the argument's namespace, so it must stay beside PlantedCase;
// without it a failing case is printed as raw bytes.
void PrintTo(const PlantedCase& c, std::ostream* os) {
  *os << c.name;
}

void AppendToManifest(const std::string& point, const std::string& line) {
  std::string text = ReadFile(point + "point");
  // The line goes before the closing "end", since text after that would be refused for its place
  // and not for the path it names. rfind passes over an earlier "end" in a path.
  text.insert(text.rfind("end\n"), line + "\n");
  WriteFile(point + "point", text);
  // Without the owner-only bits the file would be refused for them, as in OpenToOthers, and the
  // planted line would go untested.
  chmod((point + "point").c_str(), 0600);
}

class PlantedPoint : public ::testing::TestWithParam<PlantedCase> {};

// Restores with force, which accepts files changed since the run but must not get past a damaged
// or foreign point.
TEST_P(PlantedPoint, IsRefusedAndNothingChanges) {
  TestInstallation t;
  ASSERT_EQ(t.Run().status, 0);
  WriteFile(t.root() / "outside/canary.txt", "canary");
  const std::string point = RestorePointsFolder(t.updater(), t.system()) + "000001/";
  ASSERT_TRUE(fs::exists(point + "point"));
  GetParam().plant(t, point);
  // Taken after planting, as FolderSwappedForALink changes the installation itself; the restore
  // must leave the state it finds.
  const Tree installed = State(t);
  const Tree outside = Snapshot((t.root() / "outside").string());

  RunResult r = Restore(t, "", true);
  EXPECT_EQ(r.status, kExitRestoreRefused) << r.err;
  EXPECT_TRUE(HasText(r, "Egy visszaállítási pont sérült vagy idegen")) << r.err;
  EXPECT_EQ(State(t), installed);
  EXPECT_EQ(Snapshot((t.root() / "outside").string()), outside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedPoint,
    ::testing::Values(
        PlantedCase{"PathOutside",
                    [](const TestInstallation& t, const std::string& p) {
                      // A "new" line names a file for the restore to remove, so acting on this one
                      // would delete the canary.
                      AppendToManifest(p, "new\t-\t" + (t.root() / "outside/canary.txt").string());
                    }},
        PlantedCase{"DotDotPath",
                    [](const TestInstallation& t, const std::string& p) {
                      // The path begins with the installation's own folder, so comparing
                      // beginnings would pass it; the ".." part must be what stops it.
                      AppendToManifest(p, "new\t-\t" + t.system() + "../outside/canary.txt");
                    }},
        PlantedCase{"FolderSwappedForALink",
                    [](const TestInstallation& t, const std::string&) {
                      // The manifest stays untouched, but docs/readme.txt, which the run
                      // installed, would now lead through the link into outside.
                      fs::remove_all(t.system() + "docs");
                      fs::create_directory_symlink(t.root() / "outside", t.system() + "docs");
                    }},
        PlantedCase{"SavedOriginalIsALink",
                    [](const TestInstallation& t, const std::string& p) {
                      for (const auto& e : fs::directory_iterator(p + "files")) {
                        // The names in files still match the manifest, but each original is now a
                        // link, and following it would bring the canary's content into the
                        // installation.
                        fs::remove(e.path());
                        fs::create_symlink(t.root() / "outside/canary.txt", e.path());
                      }
                    }},
        PlantedCase{"ForeignOwner",
                    [](const TestInstallation&, const std::string& p) {
                      ASSERT_EQ(chown((p + "point").c_str(), 4321, 4321), 0);
                    }},
        PlantedCase{"OpenToOthers",
                    [](const TestInstallation&, const std::string& p) {
                      chmod((p + "point").c_str(), 0644);
                    }},
        PlantedCase{"LaterFormat",
                    [](const TestInstallation&, const std::string& p) {
                      std::string text = ReadFile(p + "point");
                      text.replace(0, text.find('\n'), "plq-restore\t2");
                      WriteFile(p + "point", text);
                      chmod((p + "point").c_str(), 0600);
                    }},
        PlantedCase{"AnotherInstallation",
                    [](const TestInstallation& t, const std::string& p) {
                      std::string text = ReadFile(p + "point");
                      const std::string from = "installation\t" + t.system();
                      // The head now names outside as the installation, while the point lies among
                      // this installation's points; the two must agree.
                      text.replace(text.find(from), from.size(),
                                   "installation\t" + (t.root() / "outside/").string());
                      WriteFile(p + "point", text);
                      chmod((p + "point").c_str(), 0600);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
