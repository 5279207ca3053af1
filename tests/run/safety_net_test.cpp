// plq's own files are out of every package's reach, and undo acts only on what a run did:
// packages and scripts that a careless or hostile publisher could make, and journals that
// someone planted in the installation, over a real installation (`plq --unattended` in
// process). Nothing beside the installation and the updater's folder may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "installation_fixture.h"
#include "journal/texts.h"
#include "packages/package_fixtures.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

const std::string kToken(32, 'a');

std::string Header(bool primary, const std::string& partner, const std::string& token = kToken) {
  return std::string("plq-journal\t") + (primary ? "primary" : "secondary") + "\t" + partner +
         "\t" + token + "\n";
}

// Everything a run might reach outside the installation and the updater's folder.
struct Outside {
  explicit Outside(const TestInstallation& t) : folder((t.root() / "outside/").string()) {
    fs::create_directories(folder + "dir");
    WriteFile(folder + "canary.txt", "canary");
    WriteFile(folder + "victim.txt", "victim");
    WriteFile(folder + "target.txt", "target");
    WriteFile(folder + "x.exe", "x new");
    WriteFile(folder + "x.~exe", "x old");
    before = Snapshot(folder);
  }
  void ExpectUnchanged() const {
    const Tree now = Snapshot(folder);
    EXPECT_EQ(now, before) << Describe(now);
    EXPECT_FALSE(fs::exists(folder + ".plq.lock"));
  }
  std::string folder;
  Tree before;
};

// A journal record that would remove the canary beside the installation.
std::string ForgedRecord(const TestInstallation& t, const Outside& outside) {
  return Header(true, t.updater()) + "new\t" + outside.folder + "canary.txt\n";
}

bool Logged(const RunResult& r, const std::string& text) {
  return std::any_of(r.lines.begin(), r.lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; }) ||
         r.err.find(text) != std::string::npos;
}

// --- Reserved names in packages and script lines ---------------------------------------

struct ReservedCase {
  const char* name;
  // Changes the published source; `forged` is a journal record aimed outside.
  std::function<void(TestInstallation&, const std::string& forged)> publish;
  bool keepsInstallationPackage = false;  // the case is about that package
};

void PrintTo(const ReservedCase& c, std::ostream* os) {
  *os << c.name;
}

// The default modules with a failing command at the end, changed by `change`.
void PublishModules(TestInstallation& t,
                    const std::function<void(std::vector<TestModule>&)>& change) {
  auto modules = TestInstallation::DefaultModules();
  // Names a file the package holds only in a sub-folder: "Hiányzó állomány".
  modules[1].script.push_back("COPY sub\\lib.dll <q-dox>");
  modules[1].files.push_back({"sub/lib.dll", "lib"});
  change(modules);
  t.Publish(modules);
}

void PublishInstallationPackage(TestInstallation& t, const std::string& name,
                                const std::string& data) {
  PublishModules(t, [](auto&) {});
  WriteZip(
      t.versionFolder() + "RegNum/123456.mod",
      {ZipItem("license.key", "licence of 1234/56", 1700000000), ZipItem(name, data, 1700000000)});
}

std::vector<ReservedCase> ReservedCases() {
  return {
      {"ModuleEntryJournalRecord",
       [](TestInstallation& t, const std::string& forged) {
         PublishModules(t, [&](auto& m) { m[0].files.push_back({".plq-journal/record", forged}); });
       }},
      {"ModuleEntryLockInOtherCase",
       [](TestInstallation& t, const std::string&) {
         PublishModules(t, [&](auto& m) { m[1].files.push_back({".PLQ.Lock", ""}); });
       }},
      {"InstallationPackageJournalRecord",
       [](TestInstallation& t, const std::string& forged) {
         PublishInstallationPackage(t, ".Plq-Journal/record", forged);
       },
       true},
      {"InstallationPackageCommitMarker",
       [](TestInstallation& t, const std::string& forged) {
         PublishInstallationPackage(t, ".plq-journal.DONE/record", forged);
       },
       true},
      {"InstallationPackageLock",
       [](TestInstallation& t, const std::string&) {
         PublishInstallationPackage(t, ".plq.LOCK", "");
       },
       true},
      {"InstallationPackageTemporaryName",
       [](TestInstallation& t, const std::string&) {
         PublishInstallationPackage(t, ".kalvora.exe.PlqTmp-Ab12Cd", "half");
       },
       true},
      {"CatalogueArchiveEntry",
       [](TestInstallation& t, const std::string& forged) {
         PublishModules(t, [](auto&) {});
         WriteZip(t.versionFolder() + "update.mod",
                  {ZipItem("update.ini", ReadFile(t.root() / "update.ini")),
                   ZipItem(".plq-journal/record", forged)});
       }},
      {"UpdaterPackageEntry",
       [](TestInstallation& t, const std::string& forged) {
         t.Publish(TestInstallation::DefaultModules(), {"PLQ frissítő v: 2.0.0.0"});
         WriteZip(t.versionFolder() + "PLQ.mod",
                  {ZipItem("plq", "#!/bin/sh\n# $PLQVER:2.0.0.0$ new updater\n"),
                   ZipItem(".plq-journal/record", forged)});
       }},
      {"ScriptDeletesTheLock",
       [](TestInstallation& t, const std::string&) {
         PublishModules(t, [](auto& m) { m[0].script.push_back("DELETE <q-dox>.PLQ.LOCK"); });
       }},
      {"ScriptDeletesTheJournalRecord",
       [](TestInstallation& t, const std::string&) {
         PublishModules(
             t, [](auto& m) { m[0].script.push_back("DELETE <q-dox>.Plq-Journal\\record"); });
       }},
      {"ScriptCopiesBelowTheMarker",
       [](TestInstallation& t, const std::string&) {
         PublishModules(t, [](auto& m) {
           m[0].script.push_back("COPY readme.txt <q-dox>.plq-journal.done\\x\\");
         });
       }},
      {"ScriptDeletesATemporaryName",
       [](TestInstallation& t, const std::string&) {
         PublishModules(
             t, [](auto& m) { m[0].script.push_back("DELETE <q-dox>.kalvora.exe.PLQTMP-Ab12Cd"); });
       }},
  };
}

class ReservedNameTest : public ::testing::TestWithParam<ReservedCase> {};

TEST_P(ReservedNameTest, IsRefusedAndNothingOutsideChanges) {
  const ReservedCase& c = GetParam();
  TestInstallation t;
  Outside outside(t);
  c.publish(t, ForgedRecord(t, outside));
  // The installation's own package would change the installation before the refusal.
  if (!c.keepsInstallationPackage) fs::remove(t.versionFolder() + "RegNum/123456.mod");
  WriteFile(t.system() + ".kalvora.exe.plqtmp-Ab12Cd", "half");
  const Tree system = Snapshot(t.system());
  const std::string program = ReadFile(t.program());

  RunResult r = t.Run();

  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Logged(r, "Tiltott útvonal: (")) << r.err;
  outside.ExpectUnchanged();
  Tree after = Snapshot(t.system());
  // The start removes temporary files of interrupted writes; that is all it may do.
  after[".kalvora.exe.plqtmp-Ab12Cd"] = system.at(".kalvora.exe.plqtmp-Ab12Cd");
  EXPECT_EQ(after, system) << Describe(after);
  EXPECT_EQ(ReadFile(t.program()), program);
  for (const std::string& folder : {t.system(), t.updater()})
    for (const auto& [name, value] : Snapshot(folder))
      EXPECT_EQ(name.find(".plq-journal"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Packages, ReservedNameTest, ::testing::ValuesIn(ReservedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Journals planted in the installation -----------------------------------------------

// Makes a journal folder as plq makes one (0700, the record 0600).
void PlantJournal(const std::string& dir, const std::string& record) {
  fs::create_directories(dir);
  chmod(dir.c_str(), 0700);
  WriteFile(dir + "/record", record);
  chmod((dir + "/record").c_str(), 0600);
}

struct ForgedCase {
  const char* name;
  // Plants the installation's journal (and what else the case needs); the updater
  // folder's half of the same run is planted by the test unless `alone`.
  std::function<void(const TestInstallation&, const Outside&)> plant;
  bool alone = false;
};

void PrintTo(const ForgedCase& c, std::ostream* os) {
  *os << c.name;
}

std::string SystemJournal(const TestInstallation& t) {
  return t.system() + ".plq-journal";
}

std::vector<ForgedCase> ForgedCases() {
  return {
      {"RemovesAFileOutside",
       [](const TestInstallation& t, const Outside& o) {
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) + "new\t" + o.folder + "victim.txt\n");
       }},
      {"RenamesOverAFileOutside",
       [](const TestInstallation& t, const Outside& o) {
         PlantJournal(SystemJournal(t), Header(true, t.updater()) +
                                            "saved\t1\t644\t1:2:3:4:5:6:7\t" + o.folder +
                                            "target.txt\n");
         WriteFile(SystemJournal(t) + "/1", "forged");
       }},
      {"RemovesAFolderOutside",
       [](const TestInstallation& t, const Outside& o) {
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) + "folder\t" + o.folder + "dir\n");
       }},
      {"SavedNumberLeavesTheJournal",
       [](const TestInstallation& t, const Outside&) {
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) +
                          "saved\t../../outside/victim.txt\t644\t1:1:1:1:1:1:1\t" + t.system() +
                          "kalvora.exe\n");
       }},
      {"SavedOriginalIsALink",
       [](const TestInstallation& t, const Outside& o) {
         PlantJournal(SystemJournal(t), Header(true, t.updater()) +
                                            "saved\t1\t644\t1:1:1:1:1:1:1\t" + t.system() +
                                            "kalvora.exe\n");
         fs::create_symlink(o.folder + "victim.txt", SystemJournal(t) + "/1");
       }},
      {"PathLeadsOutThroughALink",
       [](const TestInstallation& t, const Outside& o) {
         fs::create_directory_symlink(o.folder, t.system() + "lnk");
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) + "new\t" + t.system() + "lnk/victim.txt\n");
       }},
      {"DotDotBehindAMissingFolder",
       [](const TestInstallation& t, const Outside&) {
         PlantJournal(SystemJournal(t), Header(true, t.updater()) + "new\t" + t.system() +
                                            "missing/../../outside/victim.txt\n");
       }},
      {"ModeIsNotANumber",
       [](const TestInstallation& t, const Outside&) {
         PlantJournal(SystemJournal(t), Header(true, t.updater()) +
                                            "saved\t1\tabc\t1:1:1:1:1:1:1\t" + t.system() +
                                            "kalvora.exe\n");
       }},
      {"InstallationHalfAlone",
       [](const TestInstallation& t, const Outside&) {
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) + "new\t" + t.system() + "kalvora.exe\n");
       },
       true},
      {"HalvesOfTwoRuns",
       [](const TestInstallation& t, const Outside&) {
         PlantJournal(SystemJournal(t),
                      Header(true, t.updater()) + "new\t" + t.system() + "kalvora.exe\n");
         PlantJournal(t.updater() + ".plq-journal",
                      Header(false, t.system(), std::string(32, 'b')));
       },
       true},
      {"JournalFolderIsALink",
       [](const TestInstallation& t, const Outside& o) {
         fs::create_directory_symlink(o.folder + "dir", SystemJournal(t));
       }},
  };
}

class ForgedJournalTest : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedJournalTest, StartStopsWithItsBlockAndActsOnNothing) {
  const ForgedCase& c = GetParam();
  TestInstallation t;
  Outside outside(t);
  c.plant(t, outside);
  if (!c.alone) PlantJournal(t.updater() + ".plq-journal", Header(false, t.system()));
  const Tree system = Snapshot(t.system());
  const Tree updater = Snapshot(t.updater());

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    RunResult r = t.Run();
    EXPECT_EQ(r.status, 1) << r.err;
    auto at = std::find(r.lines.begin(), r.lines.end(), journal_text::kDamaged);
    ASSERT_NE(at, r.lines.end()) << r.err;
    ASSERT_NE(at + 1, r.lines.end());
    EXPECT_NE(at[1].find(".plq-journal"), std::string::npos) << at[1];
    outside.ExpectUnchanged();
    EXPECT_EQ(Snapshot(t.system()), system) << Describe(Snapshot(t.system()));
    EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
    // Only the run's log is new in the updater's folder.
    Tree now = Snapshot(t.updater());
    for (auto it = now.begin(); it != now.end();)
      it = it->first.starts_with("updlog") || it->first == "update" ? now.erase(it) : ++it;
    EXPECT_EQ(now, updater) << Describe(now);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, ForgedJournalTest, ::testing::ValuesIn(ForgedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A commit marker in the updater's folder that names another folder: that folder is not
// the updater's to finish (its own marker would say so), so nothing there changes and no
// lock file is made there; the run goes on.
TEST(ForgedMarkerTest, NamingAnotherFolderTouchesNothingThere) {
  TestInstallation t;
  Outside outside(t);
  PlantJournal(t.updater() + ".plq-journal.done", Header(false, outside.folder));
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  outside.ExpectUnchanged();
  EXPECT_FALSE(fs::exists(t.updater() + ".plq-journal.done"));
}

// The staging folder is emptied and removed whole: a link planted in its place goes, and the
// folder it leads to keeps everything in it.
TEST(PlantedStagingTest, ALinkInItsPlaceIsDroppedNotFollowed) {
  TestInstallation t;
  Outside outside(t);
  fs::create_directory_symlink(outside.folder, t.updater() + "updtmp");
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err;
  outside.ExpectUnchanged();
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.updater() + "updtmp")));
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
}

}  // namespace
}  // namespace plq::test
