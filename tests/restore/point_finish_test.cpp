// Finishing a point from its pending manifest: every entry gets the state its path has now,
// in the entries' order whatever core read it, files the run left as it found them are left
// out, and a path that cannot be read fails the point with the error of the first such entry,
// as a reading one after another would, leaving the pending manifest for the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "restore/point_writer.h"
#include "restore/restore_point.h"
#include "restore/restore_store.h"
#include "support/temp_dir.h"
#include "trust/signing.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// More entries than one batch of states read together, so that the batches' seams are
// crossed.
constexpr std::size_t kFiles = 9000;

struct PendingPoint {
  test::TempDir dir;
  std::string system, updater, folder;
  RestorePoint pending;

  PendingPoint() {
    const std::string root = fs::canonical(dir.path()).string() + "/";
    system = root + "hr/";
    updater = root + "plq/";
    fs::create_directories(system);
    fs::create_directories(updater);
    folder = MakeRestorePointFolder(updater, system);
    fs::create_directory(folder + kRestoreFilesFolder);
    chmod((folder + kRestoreFilesFolder).c_str(), 0700);
    pending.installation = system;
    pending.updater = updater;
    pending.created = 1767225600;
    pending.modules = {"0001"};
    for (std::size_t i = 0; i < kFiles; ++i) {
      // Ten folders, the entries of each one after another, as a run records them.
      const std::string sub = "f" + std::to_string(i * 10 / kFiles) + "/";
      fs::create_directories(system + sub);
      RestoreEntry e;
      e.path = system + sub + std::to_string(i) + ".txt";
      test::WriteFile(e.path, "content " + std::to_string(i));
      pending.entries.push_back(e);
    }
  }

  // Makes the path of entry `i` one that cannot be looked at.
  void Unreadable(std::size_t i) {
    RestoreEntry& e = pending.entries[i];
    e.path = e.path.substr(0, e.path.rfind('/') + 1) + std::string(300, 'x') + std::to_string(i);
  }

  // With `damagedAfter`, a line no manifest has follows that entry's.
  void WritePending(std::optional<std::size_t> damagedAfter = std::nullopt) const {
    std::string text = RestorePointText(pending);
    if (damagedAfter) {
      const std::size_t line = text.find(pending.entries[*damagedAfter].path + "\n");
      text.insert(text.find('\n', line) + 1, "nonsense\t1\n");
    }
    test::WriteFile(folder + kPendingPointFile, text);
    chmod((folder + kPendingPointFile).c_str(), 0600);
  }
};

TEST(PointFinish, EveryEntryGetsItsStateInTheEntriesOrder) {
  PendingPoint p;
  // A file the run made and removed, a folder it made, an original the run left in place
  // (the point's copy is the installed file itself) and one it replaced.
  RestoreEntry gone;
  gone.path = p.system + "f0/gone.txt";
  RestoreEntry folder;
  folder.kind = RestoreEntry::Kind::Folder;
  folder.path = p.system + "f1";
  RestoreEntry asFound;
  asFound.kind = RestoreEntry::Kind::Saved;
  asFound.file = "p1";
  asFound.mode = 0644;
  asFound.path = p.system + "f2/kept.dll";
  test::WriteFile(asFound.path, "as found");
  ASSERT_EQ(link(asFound.path.c_str(), (p.folder + "files/p1").c_str()), 0);
  RestoreEntry replaced = asFound;
  replaced.file = "s2";
  replaced.path = p.system + "f3/replaced.dll";
  test::WriteFile(replaced.path, "new");
  test::WriteFile(p.folder + "files/s2", "old");
  auto& entries = p.pending.entries;
  entries.insert(entries.begin() + 100, gone);
  entries.insert(entries.begin() + 5000, folder);
  entries.insert(entries.begin() + 6000, asFound);
  entries.insert(entries.end() - 1, replaced);
  p.WritePending();

  FinishPendingPoint(p.folder, p.system, p.updater);

  EXPECT_FALSE(fs::exists(p.folder + kPendingPointFile));
  EXPECT_FALSE(fs::exists(p.folder + "files/p1"));
  EXPECT_TRUE(fs::exists(p.folder + "files/s2"));
  const RestorePoint done = ReadRestorePoint(p.folder, p.system, p.updater);
  EXPECT_EQ(done.modules, p.pending.modules);
  EXPECT_EQ(done.created, p.pending.created);
  EXPECT_EQ(done.files, kFiles + 1);
  EXPECT_EQ(done.folders, 1u);
  std::vector<RestoreEntry> expected;
  for (const RestoreEntry& e : p.pending.entries)
    if (e.path != gone.path && e.path != asFound.path) expected.push_back(e);
  ASSERT_EQ(done.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(done.entries[i].path, expected[i].path);
    EXPECT_EQ(done.entries[i].kind, expected[i].kind);
    if (expected[i].kind == RestoreEntry::Kind::Folder) continue;
    FileState state;
    state = Sha256Hex(test::ReadFile(expected[i].path));
    EXPECT_EQ(done.entries[i].after, state);
  }
}

// A stop right after the point was written leaves its pending manifest beside it: the next
// look under the run lock drops it, and the point stands as written.
TEST(PointFinish, APendingManifestBesideAFinishedPointGoes) {
  PendingPoint p;
  p.WritePending();
  FinishPendingPoint(p.folder, p.system, p.updater);
  const std::string point = test::ReadFile(p.folder + kRestorePointFile);
  p.WritePending();
  const RestorePoints found = ListRestorePoints(p.updater, p.system, true);
  EXPECT_TRUE(found.damaged.empty());
  ASSERT_EQ(found.points.size(), 1u);
  EXPECT_EQ(found.points[0].files, kFiles);
  EXPECT_FALSE(fs::exists(p.folder + kPendingPointFile));
  EXPECT_EQ(test::ReadFile(p.folder + kRestorePointFile), point);
}

struct FailCase {
  const char* name;
  std::vector<std::size_t> unreadable;
  std::size_t first;  // the one whose error is told
};

class PointFinishFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(PointFinishFails, WithTheFirstEntryThatCannotBeRead) {
  PendingPoint p;
  for (std::size_t i : GetParam().unreadable) p.Unreadable(i);
  p.WritePending();
  const std::string pending = test::ReadFile(p.folder + kPendingPointFile);
  try {
    FinishPendingPoint(p.folder, p.system, p.updater);
    ADD_FAILURE() << "finished";
  } catch (const RestorePointDamaged& e) {
    ADD_FAILURE() << "damaged: " << e.what();
  } catch (const OsError& e) {
    EXPECT_NE(std::string(e.what()).find(p.pending.entries[GetParam().first].path),
              std::string::npos)
        << e.what();
  }
  // Nothing half-made: the pending manifest stays as it was for the next start.
  EXPECT_FALSE(fs::exists(p.folder + kRestorePointFile));
  EXPECT_EQ(test::ReadFile(p.folder + kPendingPointFile), pending);
  EXPECT_EQ(fs::directory_entry(p.folder + "point.part").exists(), false);
}

// The states are read while the manifest still is: a line that cannot be read tells that
// the point is damaged, unless an entry before it could not be read, whose error comes first,
// as a reading one after another would meet it. The pending manifest stays either way.
TEST(PointFinish, ADamagedLineComesAfterTheEntriesBeforeIt) {
  for (const bool unreadableBefore : {false, true}) {
    SCOPED_TRACE(unreadableBefore ? "an unreadable entry before" : "only the damaged line");
    PendingPoint p;
    if (unreadableBefore) p.Unreadable(8000);
    p.WritePending(8100);
    const std::string pending = test::ReadFile(p.folder + kPendingPointFile);
    try {
      FinishPendingPoint(p.folder, p.system, p.updater);
      ADD_FAILURE() << "finished";
    } catch (const RestorePointDamaged& e) {
      EXPECT_FALSE(unreadableBefore) << e.what();
    } catch (const OsError& e) {
      EXPECT_TRUE(unreadableBefore) << e.what();
      EXPECT_NE(std::string(e.what()).find(p.pending.entries[8000].path), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(p.folder + kRestorePointFile));
    EXPECT_EQ(test::ReadFile(p.folder + kPendingPointFile), pending);
    EXPECT_FALSE(fs::exists(p.folder + "point.part"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PointFinishFails,
                         ::testing::Values(FailCase{"TheFirstEntry", {0}, 0},
                                           FailCase{"TwoInOneBatch", {7000, 5000}, 5000},
                                           FailCase{"InTwoBatches", {8500, 4500, 100}, 100},
                                           FailCase{"TheLastEntry", {kFiles - 1}, kFiles - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
