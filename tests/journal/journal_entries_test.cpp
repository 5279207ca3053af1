// The record's entries as the journal keeps them in memory: every entry comes back exactly
// as it was added (names with tabs, line breaks and backslashes too), on disk and in memory,
// across text blocks and a batch dropped again; a path is found by its text alone; and a
// run's own rollback of many entries undoes them last first, from what the run wrote.
#include "journal/journal_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_recovery.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Names a record must carry through its escapes.
const std::vector<std::string> kAwkwardNames = {
    "plain.txt",       "tab\there.dll", "line\nbreak.ini", "back\\slash.exe",
    "ends with\\",     "\\t not a tab", "\\\\n",           "árvíztűrő tükörfúrógép.hlp",
    "two\t\ttabs\n\n",
};

std::vector<JournalEntry> EveryKind(const std::string& folder) {
  std::vector<JournalEntry> entries;
  int number = 0;
  for (const std::string& name : kAwkwardNames) {
    const std::string path = folder + "sub/" + name;
    entries.push_back({JournalEntry::Kind::Saved, std::to_string(++number), 0640,
                       "2049:" + std::to_string(number) + ":5:1:2:3:4", path});
    entries.push_back({JournalEntry::Kind::New, "", 0, "", path + ".new"});
    entries.push_back({JournalEntry::Kind::Folder, "", 0, "", path + "-dir"});
    entries.push_back({JournalEntry::Kind::Removed, "", 0750, "", path + "-gone"});
  }
  return entries;
}

void ExpectSame(const JournalEntries& kept, const std::vector<JournalEntry>& added) {
  ASSERT_EQ(kept.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(kept[i], added[i]) << i;
  std::size_t i = 0;
  for (const JournalEntry& e : kept) EXPECT_EQ(e, added[i++]);
}

TEST(JournalEntries, EveryKindAndEveryAwkwardNameComesBackExactly) {
  const std::string folder = "/srv/kal\tvora\\/";
  const std::vector<JournalEntry> added = EveryKind(folder);
  JournalEntries entries(folder);
  for (const JournalEntry& e : added) entries.Add(e);
  ExpectSame(entries, added);
  for (const std::string& name : kAwkwardNames) {
    const std::string path = folder + "sub/" + name;
    SCOPED_TRACE(path);
    EXPECT_TRUE(entries.Claims(path));
    EXPECT_TRUE(entries.Claims(path + ".new"));
    EXPECT_TRUE(entries.Claims(path + "-dir"));
    EXPECT_FALSE(entries.Claims(path + "-gone"));  // a folder's removal takes nothing over
    EXPECT_FALSE(entries.Claims(path + "x"));
    EXPECT_FALSE(entries.Claims("/srv/other/sub/" + name));
  }
  // A name whose escape equals another's text is another name.
  EXPECT_FALSE(entries.Claims(folder + "sub/tab\\there.dll"));
  EXPECT_FALSE(entries.Claims(folder + "sub/back\\\\slash.exe"));
  EXPECT_FALSE(entries.Claims(folder));
  EXPECT_THROW(entries.Add({JournalEntry::Kind::New, "", 0, "", "/srv/other/x"}),
               std::invalid_argument);
  EXPECT_THROW(entries.Add({JournalEntry::Kind::New, "", 0, "", folder}), std::invalid_argument);
}

// Thousands of entries over many text blocks, a line longer than a block among them, the
// same path twice, and a batch dropped again: what stays is exactly what was there.
TEST(JournalEntries, ManyEntriesAcrossBlocksAndADroppedBatch) {
  const std::string folder = "/i/";
  JournalEntries entries(folder);
  std::vector<JournalEntry> added;
  const auto add = [&](const JournalEntry& e) {
    entries.Add(e);
    added.push_back(e);
  };
  for (int i = 0; i < 30000; ++i) {
    const std::string path = folder + "templates/m" + std::to_string(i % 97) + "_" +
                             std::to_string(i) + (i % 5 == 0 ? "\tx" : ".tpl");
    if (i % 3 == 0)
      add({JournalEntry::Kind::Saved, std::to_string(i), 0644, "1:2:3:4:5:6:7", path});
    else
      add({JournalEntry::Kind::New, "", 0, "", path});
    if (i == 12345) add({JournalEntry::Kind::New, "", 0, "", folder + std::string(70000, 'L')});
  }
  add({JournalEntry::Kind::Folder, "", 0, "", folder + "templates/m3_3.tpl"});  // again
  ExpectSame(entries, added);
  EXPECT_TRUE(entries.Claims(folder + std::string(70000, 'L')));
  EXPECT_TRUE(entries.Claims(folder + "templates/m5_5\tx"));
  EXPECT_TRUE(entries.IsFirstFor(3));
  EXPECT_FALSE(entries.IsFirstFor(added.size() - 1));

  const std::size_t kept = entries.size();
  for (int i = 0; i < 20000; ++i)
    entries.Add({JournalEntry::Kind::New, "", 0, "", folder + "batch/" + std::to_string(i)});
  entries.Add({JournalEntry::Kind::New, "", 0, "", folder + std::string(200000, 'B')});
  entries.Truncate(kept);
  ExpectSame(entries, added);
  EXPECT_FALSE(entries.Claims(folder + "batch/0"));
  EXPECT_FALSE(entries.Claims(folder + std::string(200000, 'B')));
  add({JournalEntry::Kind::New, "", 0, "", folder + "after"});
  ExpectSame(entries, added);
  EXPECT_TRUE(entries.Claims(folder + "after"));
  entries.Truncate(0);
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(entries.Claims(folder + "after"));
}

// A tree as it stands: each entry's relative name with its content or "<dir mode>".
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    struct stat st;
    lstat(entry.path().c_str(), &st);
    if (S_ISDIR(st.st_mode))
      tree[rel] = "<dir " + std::to_string(st.st_mode & 07777) + ">";
    else
      tree[rel] = ReadFile(entry.path()) + " " + std::to_string(st.st_mode & 07777);
  }
  return tree;
}

class JournalOfManyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(updater);
    for (const std::string& name : kAwkwardNames) {
      fs::create_directories(system + "keep/" + name + "-dir");
      WriteFile(system + "keep/" + name, "original " + name);
      chmod((system + "keep/" + name).c_str(), 0640);
      // Removed by the run and made again with other bits: undone last first, it is made
      // again with its own bits.
      chmod((system + "keep/" + name + "-dir").c_str(), 0750);
    }
  }

  // A run of many batches: new folders with new files in them, the awkward names replaced,
  // their folders removed and made again with a file in them.
  void Change(Journal& journal) {
    ActiveJournal active(journal);
    for (int batch = 0; batch < 8; ++batch) {
      std::vector<std::string> files;
      for (int i = 0; i < 400; ++i) {
        const std::string folder =
            system + "new" + std::to_string(batch) + "/d" + std::to_string(i);
        ProtectFolders(folder);
        fs::create_directories(folder);
        files.push_back(folder + "/f.dll");
      }
      ProtectPaths(files);
      for (const auto& file : files) WriteFile(file, "new");
    }
    std::vector<std::string> replaced;
    for (const std::string& name : kAwkwardNames) replaced.push_back(system + "keep/" + name);
    ProtectPaths(replaced);
    for (const auto& file : replaced) {
      WriteFile(file + ".tmp", "replaced");
      fs::rename(file + ".tmp", file);
    }
    for (const std::string& name : kAwkwardNames) {
      const std::string folder = system + "keep/" + name + "-dir";
      journal.ProtectFolderRemoval(folder);
      fs::remove(folder);
      ProtectFolders(folder);
      fs::create_directory(folder);
      chmod(folder.c_str(), 0700);
      ProtectPath(folder + "/inside");
      WriteFile(folder + "/inside", "new");
    }
  }

  TempDir dir;
  std::string system = dir / "kalvora/";
  std::string updater = dir / "plq/";
};

TEST_F(JournalOfManyFiles, RollbackUndoesEveryEntryLastFirstFromWhatTheRunWrote) {
  const auto before = TreeOf(system);
  Journal journal(system, updater, {});
  Change(journal);
  // The disk's record is not what the run's own rollback reads.
  std::ofstream(system + ".plq-journal/record", std::ios::trunc) << "damaged\n";
  const RollbackReport r = journal.Rollback();
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.restored, static_cast<int>(kAwkwardNames.size()));
  EXPECT_EQ(r.removed, 8 * 400 + static_cast<int>(kAwkwardNames.size()));
  EXPECT_EQ(TreeOf(system), before);
}

TEST_F(JournalOfManyFiles, StartUndoesTheSameRunFromItsRecord) {
  const auto before = TreeOf(system);
  {
    Journal journal(system, updater, {});
    Change(journal);
  }
  const RollbackReport r = RecoverFolder(system, [](const std::string&) { return true; });
  EXPECT_TRUE(r.damaged.empty()) << r.damaged;
  EXPECT_TRUE(r.rolledBack);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(TreeOf(system), before);
}

}  // namespace
}  // namespace plq
