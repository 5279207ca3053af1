// The run's journal on real folders: every kind of change is undone, an undo can be repeated
// after it was cut short, a record line cut short by a crash is ignored, and the work folders
// are not journaled.
#include "journal/journal.h"
#include "journal/journal_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "journal/backups.h"
#include "packages/command_script.h"
#include "packages/script_bounds.h"
#include "settings/shared_settings.h"
#include "support/temp_dir.h"
#include "uilib/quiet_run_host.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// As every operation of the run replaces a file: a new one renamed over it, never a write
// into it (the journal keeps the original by a link).
void Replace(const std::string& path, const std::string& text) {
  WriteFile(path + ".new", text);
  fs::rename(path + ".new", path);
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(system);
    fs::create_directories(updater + "updtmp/0001");
    WriteFile(system + "prog.exe", "prog 1");
    WriteFile(system + "old.txt", "old");
    WriteFile(updater + "plq.cfg", "cfg 1");
    WriteFile(system + "lib.so", "lib 1");
    chmod((system + "old.txt").c_str(), 0444);
  }

  // The changes of a run: a backup, a replacement, a deletion, new files in a new folder,
  // a change in the updater's folder, and staging that is not journaled.
  void Change(Journal& journal) {
    ActiveJournal active(journal);
    QuietRunHost host;
    BackupFiles(system + "*.exe", host);
    ProtectPath(system + "prog.exe");
    Replace(system + "prog.exe", "prog 2");
    SharedSettings settings;
    settings.systemFolder = system;
    settings.updaterFolder = updater;
    settings.stagingFolder = updater + "updtmp/";
    DeleteCommand(system + "old.txt", ScriptBounds(settings, updater + "updtmp/0001/"));
    ProtectFolders(system + "docs/deep");
    fs::create_directories(system + "docs/deep");
    ProtectPath(system + "docs/deep/new.txt");
    WriteFile(system + "docs/deep/new.txt", "new");
    ProtectPath(updater + "plq.cfg");
    Replace(updater + "plq.cfg", "cfg 2");
    ProtectPath(updater + "updtmp/0001/x");
    WriteFile(updater + "updtmp/0001/x", "staged");
    // The files of one script line are journaled as one batch, over both folders.
    ProtectPaths({system + "lib.so", system + "docs/deep/b.txt", updater + "tool.new"});
    Replace(system + "lib.so", "lib 2");
    WriteFile(system + "docs/deep/b.txt", "b");
    WriteFile(updater + "tool.new", "tool");
  }

  void ExpectAsBefore() {
    EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 1");
    EXPECT_EQ(ReadFile(system + "old.txt"), "old");
    struct stat st;
    ASSERT_EQ(stat((system + "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // the deletion made it writable first
    EXPECT_FALSE(fs::exists(system + "prog.~exe"));
    EXPECT_FALSE(fs::exists(system + "docs"));
    EXPECT_EQ(ReadFile(updater + "plq.cfg"), "cfg 1");
    EXPECT_EQ(ReadFile(system + "lib.so"), "lib 1");
    EXPECT_FALSE(fs::exists(updater + "tool.new"));
    EXPECT_FALSE(fs::exists(system + ".plq-journal"));
    EXPECT_FALSE(fs::exists(updater + ".plq-journal"));
  }

  Journal Open() { return Journal(system, updater, {updater + "updtmp/"}); }

  TempDir dir;
  std::string system = dir / "kalvora/";
  std::string updater = dir / "plq/";
  std::function<bool(const std::string&)> anyPartner = [](const std::string&) { return true; };
};

TEST_F(JournalTest, RollbackUndoesEveryKindOfChange) {
  Journal journal = Open();
  Change(journal);
  RollbackReport r = journal.Rollback();
  EXPECT_EQ(r.restored, 4);  // prog.exe, old.txt, plq.cfg, lib.so
  EXPECT_EQ(r.removed, 4);   // prog.~exe, docs/deep/new.txt, docs/deep/b.txt, tool.new
  EXPECT_EQ(r.failed, 0);
  ExpectAsBefore();
  EXPECT_EQ(ReadFile(updater + "updtmp/0001/x"), "staged");  // staging is not journaled
}

TEST_F(JournalTest, StartUndoesAJournalLeftBehindFromEitherFolder) {
  for (const std::string* found : {&system, &updater}) {
    SCOPED_TRACE(*found);
    {
      Journal journal = Open();  // never committed: the process "ended" here
      Change(journal);
    }
    RollbackReport r = RecoverFolder(*found, anyPartner);
    EXPECT_TRUE(r.rolledBack);
    EXPECT_EQ(r.installation, system);
    ExpectAsBefore();
    // Nothing is left to do the second time.
    EXPECT_FALSE(RecoverFolder(*found, anyPartner).rolledBack);
  }
}

TEST_F(JournalTest, UndoCutShortIsRepeatedAndARecordLineCutShortIsIgnored) {
  {
    Journal journal = Open();
    Change(journal);
  }
  // A crash while writing the next record line: that change never happened.
  std::ofstream(system + ".plq-journal/record", std::ios::app) << "saved\t99\t644\t" << system;
  // The first undo got as far as putting one original back.
  fs::rename(system + ".plq-journal/1", system + "prog.exe");
  RollbackReport r = RecoverFolder(system, anyPartner);
  EXPECT_EQ(r.failed, 0);
  ExpectAsBefore();
}

TEST_F(JournalTest, CommittedChangesStandAndPartnerHeldElsewhereIsLeftAlone) {
  {
    Journal journal = Open();
    Change(journal);
    journal.Commit();
    journal.Close();
  }
  EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 2");
  EXPECT_FALSE(RecoverFolder(system, anyPartner).rolledBack);
  EXPECT_EQ(ReadFile(system + "docs/deep/new.txt"), "new");

  // Another run holds the installation: the updater folder's half is not undone alone.
  {
    Journal journal = Open();
    ActiveJournal active(journal);
    ProtectPath(updater + "plq.cfg");
    Replace(updater + "plq.cfg", "cfg 3");
  }
  EXPECT_FALSE(RecoverFolder(updater, [](const std::string&) { return false; }).rolledBack);
  EXPECT_EQ(ReadFile(updater + "plq.cfg"), "cfg 3");
  EXPECT_TRUE(RecoverFolder(updater, anyPartner).rolledBack);
  EXPECT_EQ(ReadFile(updater + "plq.cfg"), "cfg 2");
}

// A file saved but never changed is not put back (on a read-only place that could only
// fail), and the counts say what really happened.
TEST_F(JournalTest, UnchangedFileIsNotRestored) {
  Journal journal = Open();
  {
    ActiveJournal active(journal);
    ProtectPath(system + "lib.so");  // the change that would follow fails
    ProtectPath(system + "prog.exe");
    Replace(system + "prog.exe", "prog 2");
  }
  struct stat before;
  ASSERT_EQ(stat((system + "lib.so").c_str(), &before), 0);
  RollbackReport r = journal.Rollback();
  EXPECT_EQ(r.restored, 1);
  EXPECT_EQ(r.failed, 0);
  struct stat after;
  ASSERT_EQ(stat((system + "lib.so").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 1");
}

// A read-only file of the installation that is a hard link of a file elsewhere: deleting
// it (and undoing that) never changes the other name's mode.
TEST_F(JournalTest, SharedInodeKeepsItsModeElsewhere) {
  const std::string elsewhere = dir / "elsewhere.txt";
  fs::create_hard_link(system + "old.txt", elsewhere);
  Journal journal = Open();
  {
    ActiveJournal active(journal);
    SharedSettings settings;
    settings.systemFolder = system;
    settings.updaterFolder = updater;
    settings.stagingFolder = updater + "updtmp/";
    DeleteCommand(system + "old.txt", ScriptBounds(settings, updater + "updtmp/0001/"));
  }
  struct stat st;
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  journal.Rollback();
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(ReadFile(system + "old.txt"), "old");
}

// An interrupted run whose other half cannot be reached stays whole, from either side, and
// is undone once both are there.
TEST_F(JournalTest, HalfOfAPairIsNeverDroppedAlone) {
  {
    Journal journal = Open();
    Change(journal);
  }
  const std::string away = dir / "kalvora-away";
  fs::rename(system, away);
  RollbackReport r = RecoverFolder(updater, anyPartner);
  EXPECT_TRUE(r.pending);
  EXPECT_FALSE(r.rolledBack);
  EXPECT_TRUE(fs::exists(updater + ".plq-journal"));
  EXPECT_EQ(ReadFile(updater + "plq.cfg"), "cfg 2");
  fs::rename(away, system);
  r = RecoverFolder(updater, anyPartner);
  EXPECT_TRUE(r.rolledBack);
  EXPECT_FALSE(r.pending);
  ExpectAsBefore();
}

// A committed run's start finishes its backups before its markers go, and counts them.
TEST_F(JournalTest, CommittedRunIsFinishedBeforeItsMarkersGo) {
  {
    Journal journal = Open();
    Change(journal);
    journal.Commit();
  }
  ASSERT_TRUE(fs::exists(system + "prog.~exe"));
  RollbackReport r = RecoverFolder(updater, anyPartner);
  EXPECT_TRUE(r.committed);
  EXPECT_EQ(r.installation, system);
  EXPECT_EQ(r.removed, 1);  // prog.~exe beside the new prog.exe
  EXPECT_FALSE(fs::exists(system + "prog.~exe"));
  EXPECT_FALSE(fs::exists(system + ".plq-journal.done"));
  EXPECT_FALSE(fs::exists(updater + ".plq-journal.done"));
  EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 2");
}

// Every damaged line stops the start with its reason, whatever field is broken.
TEST_F(JournalTest, DamagedLinesAreRefusedNotThrown) {
  for (const std::string& line : std::vector<std::string>{
           "saved\t1\t99999999999999999999\t1:1\t" + system + "prog.exe",
           "saved\t1\t644\t1:1\t" + system + "../outside",
           "saved\t\t644\t1:1\t" + system + "prog.exe", "new\t" + system + ".plq.LOCK",
           std::string("new\trelative"), "unknown\t" + system + "prog.exe", "new"}) {
    SCOPED_TRACE(line);
    { Journal journal = Open(); }
    std::ofstream(system + ".plq-journal/record", std::ios::app) << line << "\n";
    RollbackReport r = RecoverFolder(system, anyPartner);
    EXPECT_FALSE(r.damaged.empty());
    EXPECT_FALSE(r.rolledBack);
    EXPECT_TRUE(fs::exists(system + ".plq-journal/record"));
    fs::remove_all(system + ".plq-journal");
    fs::remove_all(updater + ".plq-journal");
  }
}

}  // namespace
}  // namespace plq
