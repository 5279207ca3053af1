// Backups through the service manager, the other attachments and the test restore, with the
// embedded engine and with the real server over TCP on 127.0.0.1.
#include "report/database_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "db_fixture.h"
#include "firebird_server.h"
#include "platform/error.h"
#include "report/service_answer.h"
#include "sample_rows.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// The sample database, reached with the embedded engine (false) or over TCP (true).
class DatabaseBackupTest : public ::testing::TestWithParam<bool> {
 protected:
  // The sample file is made before the server starts and is then handed over to it. In the server
  // case connection becomes host:path, while file stays the plain path. GTEST_SKIP returns from
  // here and keeps the test body from running, so bodies may use server without a null check when
  // the parameter is true.
  void SetUp() override {
    file = dir / "ibsys.fdb";
    test::MakeSampleDb(file, true);
    connection = file;
    if (GetParam()) {
      if (!test::FirebirdServer::Installed())
        GTEST_SKIP() << "firebird3.0-server is not installed (scripts/install-deps installs it)";
      try {
        server = std::make_unique<test::FirebirdServer>(dir.path().string(), "IBSYS", password);
      } catch (const test::FirebirdServer::Busy& e) {
        GTEST_SKIP() << e.what();
      }
      server->HandOver(file);
      connection = server->Host() + ":" + file;
    }
    fs::create_directories(dir / "backup");
  }

  ConnectionParams Params(const std::string& database) const {
    return test::AsIbsys(database, password);
  }
  std::string Rows(const std::string& database) { return test::SampleRows(Params(database)); }

  std::int64_t Backup(const std::string& target) {
    return BackupDatabase(connection, "IBSYS", password, target, 0, host);
  }

  // Members are destroyed in reverse order, so the server goes before the directory it was started
  // with.
  test::TempDir dir;
  const std::string password = test::MakePassword();
  std::unique_ptr<test::FirebirdServer> server;
  std::string file, connection;
  test::RecordingHost host;
};

TEST_P(DatabaseBackupTest, ABackupRestoresToTheSameRows) {
  const std::string before = Rows(connection);
  // Makes sure the dump holds real rows, accents included; otherwise two equally empty or failed
  // dumps would pass the comparison at the end.
  ASSERT_NE(before.find("Kovács Éva"), std::string::npos) << before;
  const std::string backup = dir / "backup/system.fbk";
  const std::int64_t bytes = Backup(backup);
  EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(backup)));
  // The mask drops the set-id and sticky bits; the remaining mode must be exactly 0600, so neither
  // group nor others can read the backup.
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NO_THROW(CheckBackupFile(backup));
  // Nothing but the backup in its folder: the temporary name is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "backup"), fs::directory_iterator()), 1);

  const std::string restored = dir / "restored.fdb";
  RestoreBackupLocally(backup, restored, host);
  server.reset();  // the restored file is read with the embedded engine
  EXPECT_EQ(Rows(restored), before);

  // The trial restore is given the backup's own folder, and the count after it shows that nothing
  // extra stays there.
  EXPECT_NO_THROW(TestRestore(backup, dir / "backup/", host));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "backup"), fs::directory_iterator()), 1);
}

TEST_P(DatabaseBackupTest, AMissingDatabaseLeavesNoFile) {
  const std::string backup = dir / "backup/system.fbk";
  // With the server, the missing path needs the host prefix too, so that the failure is reported
  // over TCP and not by the embedded engine.
  const std::string missing = GetParam() ? server->Host() + ":" + std::string(dir / "nincs.fdb")
                                         : std::string(dir / "nincs.fdb");
  try {
    BackupDatabase(missing, "IBSYS", password, backup, 0, host);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("nem tudta menteni"), std::string::npos) << e.what();
    // The password was passed to the failing call, so the message must not repeat it.
    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(dir / "backup"));
}

TEST_P(DatabaseBackupTest, AFullDiskDuringTheBackupLeavesNoFile) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // Eight kilobytes are too few for the sample backup, so writing fails partway. Mounting usually
  // needs root, hence the skip when the command fails.
  if (test::RunShell("mount -t tmpfs -o size=8k tmpfs " + test::ShellQuote(small)) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  // Declared only after the mount has succeeded, so it never unmounts something else. As a local
  // it runs on every way out of the body, before the fixture removes the directory that holds the
  // mount point.
  struct Unmount {
    fs::path path;
    ~Unmount() { test::RunShell("umount " + test::ShellQuote(path)); }
  } unmount{small};
  EXPECT_THROW(Backup(small / "system.fbk"), Error);
  EXPECT_TRUE(fs::is_empty(small));
}

TEST_P(DatabaseBackupTest, OtherAttachmentsAreCountedWithoutOurOwn) {
  DbConnection ours;
  ours.Open(Params(connection));
  EXPECT_TRUE(OtherAttachments(ours).empty());
  EXPECT_GT(DatabaseBytes(ours), 100 * 1024);
  {
    // The inner block closes this second attachment, which is what lets the last check expect an
    // empty list again.
    DbConnection other;
    other.Open(Params(connection));
    const auto others = OtherAttachments(ours);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].user, "IBSYS");
    const std::string who = DescribeAttachment(others[0]);
    EXPECT_EQ(who.find(password), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(who.rfind("IBSYS (", 0), 0u) << who;
    if (GetParam()) {
      EXPECT_NE(who.find("127.0.0.1"), std::string::npos) << who;
    }
  }
  EXPECT_TRUE(OtherAttachments(ours).empty());
}

INSTANTIATE_TEST_SUITE_P(EmbeddedAndServer, DatabaseBackupTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

// What a services manager answers, read without trusting a length: pieces, the signals to
// ask again, the end, and answers that are cut short or carry an item not asked for.
TEST(ServiceAnswerTest, ReadsPiecesAndRefusesBrokenAnswers) {
  // A piece is an item byte, a two-byte length with the low byte first, then the data: 63, 3, 0,
  // 'a', 'b', 'c' gives "abc". The lengths 0xff, 0x7f mean 32767, far more than the two bytes that
  // follow.
  constexpr unsigned char kLine = 62, kRaw = 63, kEnd = 1, kTruncated = 2, kNotReady = 4;
  struct Case {
    const char* name;
    std::vector<unsigned char> answer;
    // The expected return value: true means the caller must ask again, as after a non-empty piece,
    // a truncation or a not-ready signal. An empty piece or a lone end mark gives false.
    bool more;
    std::string pieces;
    // When this is set, only the exception is checked; more and pieces are ignored.
    bool broken;
  } cases[] = {
      {"a piece", {kRaw, 3, 0, 'a', 'b', 'c', kEnd}, true, "abc", false},
      {"the end of the output", {kRaw, 0, 0, kEnd}, false, "", false},
      {"truncated: ask again", {kRaw, 1, 0, 'x', kTruncated, kEnd}, true, "x", false},
      {"not ready yet", {kNotReady, kEnd}, true, "", false},
      {"nothing but the end", {kEnd}, false, "", false},
      {"no end mark before the buffer's end", {kRaw, 2, 0, 'o', 'k'}, true, "ok", false},
      {"a length past the end", {kRaw, 0xff, 0x7f, 's', 'h'}, false, "", true},
      {"a length cut in half", {kRaw, 5}, false, "", true},
      {"a line where raw output was asked for", {kLine, 1, 0, 'x', kEnd}, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pieces;
    // Reads with kRaw as the item asked for, which is why the kLine answer is refused. Pieces are
    // appended, so it must run only once per case.
    const auto read = [&] {
      return ReadServiceAnswer(c.answer.data(), c.answer.size(), kRaw,
                               [&](const char* p, std::size_t n) { pieces.append(p, n); });
    };
    if (c.broken) {
      EXPECT_THROW(read(), DatabaseError);
      continue;
    }
    EXPECT_EQ(read(), c.more);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(BackupFileTest, RefusesWhatIsNotAWholeBackup) {
  test::TempDir dir;
  const std::string db = dir / "ibsys.fdb";
  test::MakeSampleDb(db, false);
  test::RecordingHost host;
  const std::string backup = dir / "whole.fbk";
  BackupDatabase(db, "SYSDBA", "", backup, 0, host);
  const std::string bytes = test::ReadFile(backup);
  struct Case {
    const char* name;
    std::string content;
  };
  // Trailing zeros are dropped first, so that cutting one more byte removes a real byte of the
  // backup. If the file ended in X, 0, 0, cutting the last byte directly would lose only a zero,
  // while here X itself goes.
  const std::string trimmed = bytes.substr(0, bytes.find_last_not_of('\0') + 1);
  const Case cases[] = {
      {"empty", ""},
      {"not a backup", "PK\3\4 a zip file"},
      {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
      {"cut before its end record", trimmed.substr(0, trimmed.size() - 1)},
      {"only zeros after the header", bytes.substr(0, 3) + std::string(4096, '\0')},
  };
  for (const Case& c : cases) {
    const std::string file = dir / "bad.fbk";
    test::WriteFile(file, c.content);
    // Both entry points must refuse each content: the check of the file alone and the trial
    // restore.
    EXPECT_THROW(CheckBackupFile(file), Error) << c.name;
    EXPECT_THROW(TestRestore(file, dir / "", host), Error) << c.name;
  }
  // The untouched backup still passes after the loop, so the refusals come from the damage and not
  // from a check that rejects everything.
  EXPECT_NO_THROW(CheckBackupFile(backup));
}

}  // namespace
}  // namespace plq
