// The run's journal on real folders: every kind of change is undone, an undo can be repeated
// after it was cut short, a record line cut short by a crash is ignored, and the work folders
// are not journaled.
#include "journal/journal.h"
#include "journal/journal_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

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

// A tree as it stands: each entry's relative name with its content, link target or "<dir>".
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[rel] = "<dir>";
    else
      tree[rel] = ReadFile(it->path().string());
  }
  return tree;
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

// A saved original that is a hard link of a file elsewhere is refused like a forged record:
// renamed into place, it would make the program file and the outside file one file.
TEST_F(JournalTest, SavedOriginalLinkedFromElsewhereIsRefused) {
  {
    Journal journal = Open();
    Change(journal);
  }
  const std::string outside = dir / "outside.txt";
  WriteFile(outside, "outside");
  const std::string saved = system + ".plq-journal/1";  // prog.exe's original
  ASSERT_TRUE(fs::exists(saved));
  fs::remove(saved);
  fs::create_hard_link(outside, saved);
  const auto before = TreeOf(system);
  for (const std::string* found : {&system, &updater}) {
    RollbackReport r = RecoverFolder(*found, anyPartner);
    EXPECT_NE(r.damaged.find("nem a frissítő saját állománya"), std::string::npos) << r.damaged;
    EXPECT_FALSE(r.rolledBack);
  }
  EXPECT_EQ(TreeOf(system), before);
  EXPECT_EQ(fs::hard_link_count(outside), 2u);
  EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 2");
}

// Both halves of a journal as they stand, copied aside (a backup of the folders), and put
// back later.
class KeptPair {
 public:
  KeptPair(const std::string& system, const std::string& updater, const std::string& aside)
      : halves_{{system + ".plq-journal", aside + "/system"},
                {updater + ".plq-journal", aside + "/updater"}} {
    fs::create_directories(aside);
    for (const auto& [half, copy] : halves_) fs::copy(half, copy, fs::copy_options::recursive);
  }
  void PutBack() const {
    for (const auto& [half, copy] : halves_) {
      fs::remove_all(half);
      fs::copy(copy, half, fs::copy_options::recursive);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> halves_;
};

// A pair kept from a run that has ended since (its undo at the next start, or its own
// rollback) and put back after a later run completed: refused with its block, however often
// it comes back; the completed state stays.
TEST_F(JournalTest, PairOfARunThatEndedIsRefusedWhenPutBack) {
  for (bool rolledBack : {false, true}) {
    SCOPED_TRACE(rolledBack);
    fs::remove_all(dir / "aside");
    std::optional<KeptPair> kept;
    {
      Journal journal = Open();
      Change(journal);
      kept.emplace(system, updater, dir / "aside");
      if (rolledBack) journal.Rollback();
    }
    if (!rolledBack) {
      EXPECT_TRUE(RecoverFolder(system, anyPartner).rolledBack);
    }
    ExpectAsBefore();
    {
      Journal journal = Open();
      ActiveJournal active(journal);
      ProtectPath(system + "prog.exe");
      Replace(system + "prog.exe", "prog 3");
      journal.Commit();
      journal.Close();
    }
    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE(time);
      kept->PutBack();
      for (const std::string* found : {&system, &updater}) {
        RollbackReport r = RecoverFolder(*found, anyPartner);
        EXPECT_NE(r.damaged.find("lezárult futásé"), std::string::npos) << r.damaged;
        EXPECT_FALSE(r.rolledBack);
      }
      EXPECT_EQ(ReadFile(system + "prog.exe"), "prog 3");
      EXPECT_FALSE(fs::exists(system + "docs"));
    }
    fs::remove_all(system + ".plq-journal");
    fs::remove_all(updater + ".plq-journal");
    Replace(system + "prog.exe", "prog 1");
  }
}

// A snapshot of both folders taken mid-run (the halves and the history together) and
// restored: that run is the unfinished one, and it is undone as an interrupted run is.
TEST_F(JournalTest, SnapshotOfBothFoldersMidRunIsStillRecovered) {
  const std::string snapshot = dir / "snapshot";
  {
    Journal journal = Open();
    Change(journal);
    fs::create_directories(snapshot);
    fs::copy(system, snapshot + "/system", fs::copy_options::recursive);
    fs::copy(updater, snapshot + "/updater", fs::copy_options::recursive);
    journal.Rollback();
  }
  {
    Journal journal = Open();  // a later run completes
    journal.Commit();
    journal.Close();
  }
  for (const auto& [folder, copy] :
       {std::pair{system, snapshot + "/system"}, std::pair{updater, snapshot + "/updater"}}) {
    fs::remove_all(folder);
    fs::copy(copy, folder, fs::copy_options::recursive);
  }
  RollbackReport r = RecoverFolder(system, anyPartner);
  EXPECT_TRUE(r.damaged.empty()) << r.damaged;
  EXPECT_TRUE(r.rolledBack);
  ExpectAsBefore();
}

// A folder of the installation (or the installation or updater folder itself) swapped for
// a link to an outside folder that holds a canary for every name the run touched, before
// the run's own rollback or before a start's recovery: nothing outside changes, and what
// the journal could reach is put back or the journal stays with its block.
struct SwapCase {
  const char* name;
  const char* folder;  // "system", "updater", or a folder below the installation
  bool recovery;       // a start's recovery instead of the run's own rollback
};

class FolderSwapTest : public JournalTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(FolderSwapTest, NothingOutsideChanges) {
  const SwapCase& c = GetParam();
  std::optional<Journal> journal;
  journal.emplace(system, updater, std::vector<std::string>{updater + "updtmp/"});
  Change(*journal);
  const std::string swapped = c.folder == std::string("system")    ? system
                              : c.folder == std::string("updater") ? updater
                                                                   : system + c.folder + "/";
  const std::string real = swapped.substr(0, swapped.size() - 1);
  const std::string outside = dir / "outside";
  // The canaries: the swapped folder's every name as the run left it, with other content.
  fs::copy(real, outside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const auto& entry : fs::recursive_directory_iterator(outside))
    if (entry.is_regular_file()) WriteFile(entry.path().string(), "canary");
  WriteFile(outside + "/prog.exe", "canary");  // the names the undo puts back, too
  WriteFile(outside + "/plq.cfg", "canary");
  WriteFile(outside + "/old.txt", "canary");
  const auto canaries = TreeOf(outside);
  fs::rename(real, real + ".moved");
  fs::create_directory_symlink(outside, real);

  RollbackReport r;
  if (c.recovery) {
    journal.reset();  // the process ended here
    r = RecoverFolder(system, anyPartner);
    RollbackReport second = RecoverFolder(updater, anyPartner);
    r.failed += second.failed;
    if (r.damaged.empty()) r.damaged = second.damaged;
  } else {
    r = journal->Rollback();
  }
  EXPECT_EQ(TreeOf(outside), canaries);
  if (!c.recovery && (swapped == system || swapped == updater)) {
    // The run's own folders, opened at its start, are undone wherever they went.
    EXPECT_EQ(r.failed, 0);
    fs::remove(real);
    fs::rename(real + ".moved", real);
    ExpectAsBefore();
  } else {
    // What lay behind the link could not be reached: the journal stays, with its block.
    EXPECT_TRUE(r.failed > 0 || !r.damaged.empty()) << r.failed;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderSwapTest,
                         ::testing::Values(SwapCase{"InstallationAtRollback", "system", false},
                                           SwapCase{"UpdaterFolderAtRollback", "updater", false},
                                           SwapCase{"SubFolderAtRollback", "docs", false},
                                           SwapCase{"DeepFolderAtRollback", "docs/deep", false},
                                           SwapCase{"InstallationAtRecovery", "system", true},
                                           SwapCase{"UpdaterFolderAtRecovery", "updater", true},
                                           SwapCase{"SubFolderAtRecovery", "docs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
