// Before a run's first change: room on every file system, nobody else in the database, and
// a verified backup of it, end to end through `plq --unattended` over a real installation
// (the embedded engine, and the machine's Firebird server over TCP on 127.0.0.1).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "../report/firebird_server.h"
#include "../report/sample_rows.h"
#include "installation_fixture.h"
#include "packages/package_fixtures.h"
#include "report/database_backup.h"
#include "report/fb_client.h"
#include "restore/restore_store.h"
#include "run/database_copy.h"
#include "run/restore_run.h"
#include "run/unattended_run.h"
#include "settings/shared_settings.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += "\n  | " + l;
  return all;
}

bool HasLine(const RunResult& r, const std::string& part) {
  return std::any_of(r.lines.begin(), r.lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

ConnectionParams Embedded(const std::string& file) {
  return AsIbsys(file);
}

std::string Rows(const ConnectionParams& params) {
  return SampleRows(params);
}

// A small tmpfs mounted over a folder of the test, its content kept; unmounted at the end.
class SmallFolder {
 public:
  SmallFolder(const std::string& folder, const std::string& size) : folder_(folder) {
    const std::string keep = folder_ + ".kept";
    fs::rename(folder_, keep);
    fs::create_directories(folder_);
    mounted_ = RunShell("mount -t tmpfs -o size=" + size + " tmpfs " + ShellQuote(folder_)) == 0;
    if (mounted_) RunShell("cp -a " + ShellQuote(keep) + "/. " + ShellQuote(folder_));
  }
  // The folder as it was before, with what the run left out of it.
  ~SmallFolder() {
    if (mounted_) RunShell("umount " + ShellQuote(folder_));
    std::error_code ec;
    fs::remove(folder_, ec);
    fs::rename(folder_ + ".kept", folder_, ec);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class DatabaseSafetyTest : public ::testing::Test {
 protected:
  std::string Ini() const { return inst.program() + ".ini"; }
  // The database folder of the newest restore point (empty without a point).
  static std::string BackupFolderOf(const TestInstallation& t) {
    const RestorePoints found = ListRestorePoints(t.updater(), t.system());
    return found.points.empty() ? std::string() : found.points.front().folder + "database/";
  }
  std::string BackupFolder() const { return BackupFolderOf(inst); }
  TestInstallation inst;
};

TEST_F(DatabaseSafetyTest, ARunThatAsksForARebuildLeavesABackupWithTheSameRows) {
  const std::string before = Rows(Embedded(inst.database()));
  const RunResult r = inst.Run();
  ASSERT_EQ(r.status, 0) << Joined(r.lines) << r.err;
  EXPECT_TRUE(HasLine(r, "Adatbázis mentése...")) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "Az adatbázis újraépítése szükséges!")) << Joined(r.lines);
  const std::string backup = BackupFolder() + "system.fbk";
  ASSERT_TRUE(fs::exists(backup)) << Joined(r.lines);
  // One database: the mapping database is the same file.
  EXPECT_FALSE(fs::exists(BackupFolder() + "mapping.fbk"));
  RecordingHost host;
  const std::string restored = inst.root() / "restored.fdb";
  RestoreBackupLocally(backup, restored, host);
  EXPECT_EQ(Rows(Embedded(restored)), before);
}

void EnterAfterTheRun(const std::string& connection, const std::string& login = "-user SYSDBA");

// A mapping database of its own is saved beside the system database, and both come back.
TEST_F(DatabaseSafetyTest, ASeparateMappingDatabaseIsSavedAndRestoredToo) {
  const std::string map = inst.system() + "map.fdb";
  fs::copy_file(inst.database(), map);
  TestInstallation::SetIni(inst.system() + "KALVORA.INI", "system", "mapData", map);
  const std::string before = Rows(Embedded(map));
  const RunResult r = inst.Run();
  ASSERT_EQ(r.status, 0) << Joined(r.lines);
  EXPECT_EQ(TestInstallation::Files(BackupFolder()),
            (std::vector<std::string>{"databases", "mapping.fbk", "system.fbk"}));
  EnterAfterTheRun(map);
  ASSERT_NE(Rows(Embedded(map)), before);
  ServiceConfig service;
  RecordingHost host;
  EXPECT_EQ(RestoreDatabases(BackupFolder(), service, host), DatabaseRestoreRefusal::None);
  EXPECT_EQ(Rows(Embedded(map)), before);
}

TEST_F(DatabaseSafetyTest, TheSettingDecidesWhichRunsMakeABackup) {
  struct Case {
    const char* setting;
    bool rebuildModule;  // the source's module "0002" copies an ".inf" file
    bool backup;
  } cases[] = {
      {"never", true, false},
      {"rebuild", false, false},
      {"always", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    TestInstallation one;
    std::vector<TestModule> modules = TestInstallation::DefaultModules();
    if (!c.rebuildModule) modules.erase(modules.begin() + 1);
    one.Publish(modules);
    TestInstallation::SetIni(one.program() + ".ini", "service", "DatabaseBackup", c.setting);
    const RunResult r = one.Run();
    ASSERT_EQ(r.status, 0) << Joined(r.lines);
    EXPECT_EQ(fs::exists(BackupFolderOf(one) + "system.fbk"), c.backup) << Joined(r.lines);
    EXPECT_EQ(HasLine(r, "Adatbázis mentése..."), c.backup);
  }
}

TEST_F(DatabaseSafetyTest, AVerifiedBackupSaysSo) {
  TestInstallation::SetIni(Ini(), "service", "DatabaseBackupVerify", "1");
  const RunResult r = inst.Run();
  ASSERT_EQ(r.status, 0) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "ellenőrző visszaállítás rendben")) << Joined(r.lines);
  // The test restore's database is gone again.
  EXPECT_EQ(TestInstallation::Files(BackupFolder()),
            (std::vector<std::string>{"databases", "system.fbk"}));
}

TEST_F(DatabaseSafetyTest, ABackupThatCannotBeWrittenEndsTheRunBeforeAnyChange) {
  // Without restore points the backup goes beside where they would be; a file is in the way.
  TestInstallation::SetIni(Ini(), "service", "RestorePoints", "0");
  const std::string folder = RestorePointsFolder(inst.updater(), inst.system());
  fs::create_directories(folder);
  WriteFile(folder + "database", "in the way");
  const Tree before = Snapshot(inst.system());
  const RunResult r = inst.Run();
  EXPECT_EQ(r.status, 14) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "Hiba! Az adatbázis mentése sikertelen!")) << Joined(r.lines);
  EXPECT_FALSE(HasLine(r, "Telepítés...")) << Joined(r.lines);
  EXPECT_EQ(Describe(Snapshot(inst.system())), Describe(before));
  EXPECT_EQ(ReadResult("json", inst.updater() + "updlog/last-run.json")["end"],
            "database backup failed");
}

TEST_F(DatabaseSafetyTest, TooLittleRoomEndsTheRunBeforeAnyDownloadOrChange) {
  struct Case {
    const char* name;
    std::string folder;  // mounted small
    std::string named;   // the folder the block names
  } cases[] = {
      {"installation", inst.system(), inst.system()},
      {"updater folder", inst.updater(), inst.updater() + "update/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inst.updater() + "update");
    const Tree before = Snapshot(inst.system());
    // Room for what is there now, not for the margin the run keeps.
    SmallFolder small(c.folder.substr(0, c.folder.size() - 1), "6m");
    if (!small.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const RunResult r = inst.Run();
    EXPECT_EQ(r.status, 12) << Joined(r.lines);
    EXPECT_TRUE(HasLine(r, "Nincs elég szabad hely a frissítéshez!")) << Joined(r.lines);
    EXPECT_TRUE(HasLine(r, " - " + c.named + ": még ")) << Joined(r.lines);
    EXPECT_FALSE(HasLine(r, "Csomagok letöltése...")) << Joined(r.lines);
    for (const std::string& file : TestInstallation::Files(inst.updater() + "update"))
      EXPECT_EQ(file.rfind("upd.", 0), std::string::npos) << file << " was downloaded";
    EXPECT_EQ(Describe(Snapshot(inst.system())), Describe(before));
    EXPECT_EQ(ReadResult("json", inst.updater() + "updlog/last-run.json")["end"],
              "not enough space");
  }
}

// Changes what users entered after the backup, with isql (as SYSDBA unless `login` says
// otherwise).
void EnterAfterTheRun(const std::string& connection, const std::string& login) {
  std::string output;
  ASSERT_EQ(RunShell("printf '%s' " +
                         ShellQuote("UPDATE VQCLT SET CEG = 'Later Ltd.' WHERE NN = 1; COMMIT;") +
                         " | isql-fb -q -b " + login + " " + ShellQuote(connection),
                     &output),
            0)
      << output;
}

TEST_F(DatabaseSafetyTest, RestoringTheDatabaseBringsBackTheRowsOfTheBackup) {
  const std::string before = Rows(Embedded(inst.database()));
  ASSERT_EQ(inst.Run().status, 0);
  EnterAfterTheRun(inst.database());
  ASSERT_NE(Rows(Embedded(inst.database())), before);
  const auto mode = fs::status(inst.database()).permissions();

  ServiceConfig service;
  RecordingHost host;
  {
    // Refused while anyone is attached; nothing changes.
    DbConnection other;
    other.Open(Embedded(inst.database()));
    EXPECT_EQ(RestoreDatabases(BackupFolder(), service, host),
              DatabaseRestoreRefusal::UsersConnected);
  }
  EXPECT_NE(Rows(Embedded(inst.database())), before);
  EXPECT_EQ(RestoreDatabases(BackupFolder(), service, host), DatabaseRestoreRefusal::None);
  EXPECT_EQ(Rows(Embedded(inst.database())), before);
  EXPECT_EQ(fs::status(inst.database()).permissions(), mode);
  // Nothing is left beside the database: neither the restored copy nor the replaced file.
  for (const std::string& file : TestInstallation::Files(inst.system()))
    EXPECT_EQ(file.find(".plqtmp"), std::string::npos) << file;
  // A folder without a whole backup restores nothing.
  EXPECT_EQ(RestoreDatabases(inst.root() / "empty/", service, host),
            DatabaseRestoreRefusal::NothingSaved);
}

// `plq --restore --database [--to POINT]`, as an administrator runs it.
RunResult RestoreDatabase(const TestInstallation& t, const std::string& point = "") {
  CommandLine c;
  c.mode = CommandLine::Mode::Restore;
  c.database = true;
  c.system = t.system();
  c.toPoint = point;
  std::ostringstream out, err;
  RunResult r;
  r.status = RunRestore(c, out, err);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) r.lines.push_back(line);
  r.err = err.str();
  return r;
}

TEST_F(DatabaseSafetyTest, RestoreDatabaseTakesTheNewestPointsBackup) {
  EXPECT_EQ(RestoreDatabase(inst).status, 15);  // no point yet
  const std::string before = Rows(Embedded(inst.database()));
  ASSERT_EQ(inst.Run().status, 0);
  const std::string point = ListRestorePoints(inst.updater(), inst.system()).points.front().id;
  EnterAfterTheRun(inst.database());
  const std::string entered = Rows(Embedded(inst.database()));
  {
    DbConnection other;
    other.Open(Embedded(inst.database()));
    const RunResult refused = RestoreDatabase(inst);
    EXPECT_EQ(refused.status, 13) << Joined(refused.lines);
    EXPECT_TRUE(HasLine(refused, "Az adatbázist mások is használják (1 kapcsolat)!"));
  }
  EXPECT_EQ(Rows(Embedded(inst.database())), entered);
  EXPECT_EQ(RestoreDatabase(inst, "999999").status, 15);

  const RunResult r = RestoreDatabase(inst, point);
  EXPECT_EQ(r.status, 0) << Joined(r.lines) << r.err;
  EXPECT_TRUE(HasLine(r, "Az adatbázis visszaállítva.")) << Joined(r.lines);
  EXPECT_EQ(Rows(Embedded(inst.database())), before);
  EXPECT_EQ(ReadResult("json", inst.updater() + "updlog/last-run.json")["end"], "restored");
  // The point stays, its files can still go back; the installation's files are untouched.
  EXPECT_EQ(ListRestorePoints(inst.updater(), inst.system()).points.size(), 1u);
  EXPECT_EQ(ReadFile(inst.system() + "kalvora.exe"), "kalvora 2");
}

// Without restore points the run's backup, kept beside where they would be, is restored.
TEST_F(DatabaseSafetyTest, RestoreDatabaseWithoutRestorePointsTakesTheRunsOwnBackup) {
  TestInstallation::SetIni(Ini(), "service", "RestorePoints", "0");
  const std::string before = Rows(Embedded(inst.database()));
  ASSERT_EQ(inst.Run().status, 0);
  EXPECT_TRUE(ListRestorePoints(inst.updater(), inst.system()).points.empty());
  EnterAfterTheRun(inst.database());
  const RunResult r = RestoreDatabase(inst);
  EXPECT_EQ(r.status, 0) << Joined(r.lines) << r.err;
  EXPECT_EQ(Rows(Embedded(inst.database())), before);
}

// The installation's database on the machine's Firebird server, reached over TCP.
class ServerDatabaseTest : public DatabaseSafetyTest {
 protected:
  void SetUp() override {
    if (!FirebirdServer::Installed())
      GTEST_SKIP() << "firebird3.0-server is not installed (scripts/install-deps installs it)";
    fs::create_directories(inst.root() / "server");
    // The server's account reaches its folder and the database through the test's folders.
    RunShell("chmod o+x " + ShellQuote(inst.root()) + " " + ShellQuote(inst.system()));
    try {
      server =
          std::make_unique<FirebirdServer>((inst.root() / "server").string(), "IBSYS", password);
    } catch (const FirebirdServer::Busy& e) {
      GTEST_SKIP() << e.what();
    }
    // Before the server opens it: the account may also change the client table.
    RunShell("printf '%s' 'GRANT UPDATE ON VQCLT TO IBSYS; COMMIT;' | isql-fb -q -b -user SYSDBA " +
             ShellQuote(inst.database()));
    server->HandOver(inst.database());
    connection = server->Host() + ":" + inst.database();
    TestInstallation::SetIni(inst.system() + "KALVORA.INI", "system", "sysData", connection);
    TestInstallation::SetIni(inst.system() + "KALVORA.INI", "system", "mapData", connection);
    std::istringstream in(password + "\n");
    std::ostringstream err;
    ASSERT_EQ(SetSecret("DbPassword", in, err), 0) << err.str();
  }

  ConnectionParams Params() const {
    ConnectionParams p = Embedded(connection);
    p.password = password;
    return p;
  }

  const std::string password = MakePassword();
  std::unique_ptr<FirebirdServer> server;
  std::string connection;
};

TEST_F(ServerDatabaseTest, ARunBacksUpTheServersDatabaseOnThisMachine) {
  const std::string before = Rows(Params());
  const RunResult r = inst.Run();
  ASSERT_EQ(r.status, 0) << Joined(r.lines) << r.err;
  const std::string backup = BackupFolder() + "system.fbk";
  ASSERT_TRUE(fs::exists(backup)) << Joined(r.lines);
  RecordingHost host;
  const std::string restored = inst.root() / "restored.fdb";
  RestoreBackupLocally(backup, restored, host);
  EXPECT_EQ(Rows(Embedded(restored)), before);
  for (const auto& line : r.lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(ServerDatabaseTest, RestoringTheServersDatabaseBringsBackItsRows) {
  const std::string before = Rows(Params());
  ASSERT_EQ(inst.Run().status, 0);
  EnterAfterTheRun(connection, "-user IBSYS -password " + password);
  ASSERT_NE(Rows(Params()), before);
  ServiceConfig service;
  service.dbPassword = password;
  RecordingHost host;
  EXPECT_EQ(RestoreDatabases(BackupFolder(), service, host), DatabaseRestoreRefusal::None);
  // The server opens the restored file as its own.
  EXPECT_EQ(Rows(Params()), before);
}

TEST_F(ServerDatabaseTest, AnotherAttachmentRefusesTheUnattendedRun) {
  DbConnection other;
  other.Open(Params());
  const Tree before = Snapshot(inst.system());
  const RunResult r = inst.Run();
  EXPECT_EQ(r.status, 13) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "Az adatbázist mások is használják (1 kapcsolat)!")) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, " - IBSYS (")) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "127.0.0.1")) << Joined(r.lines);
  EXPECT_FALSE(HasLine(r, "Telepítés...")) << Joined(r.lines);
  // The run committed nothing: it left no restore point, so no backup either.
  EXPECT_EQ(BackupFolder(), "");
  EXPECT_EQ(Describe(Snapshot(inst.system())), Describe(before));
  EXPECT_EQ(ReadResult("json", inst.updater() + "updlog/last-run.json")["end"], "users connected");
}

// While the later packages unpack, the users' check ends the run as in a run that waits for
// them: the same end, the same log (the unpacking block whole first), nothing changed.
TEST_F(ServerDatabaseTest, AnotherAttachmentRefusesAnOverlappedRunAsAWaitingOne) {
  fs::remove_all(inst.versionFolder() + "RegNum");
  inst.Publish(TestInstallation::ModulesOfTheirOwn());
  DbConnection other;
  other.Open(Params());
  const Tree before = Snapshot(inst.system());
  const std::string note = (inst.root() / "overlap.txt").string();
  setenv("PLQ_OVERLAP_NOTE", note.c_str(), 1);
  std::vector<std::string> logs[2];
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    if (!overlap) setenv("PLQ_OVERLAP", "off", 1);
    // Each run downloads anew (and writes a fresh log), as the other does.
    const RunResult r = inst.Run(true);
    unsetenv("PLQ_OVERLAP");
    EXPECT_EQ(r.status, 13) << Joined(r.lines);
    EXPECT_FALSE(HasLine(r, "Telepítés...")) << Joined(r.lines);
    EXPECT_EQ(Describe(Snapshot(inst.system())), Describe(before));
    const std::regex stamp(R"(\d{4}\.\d\d\.\d\d\.( \d+:\d\d:\d\d)?)");
    for (const std::string& line : r.lines)
      logs[overlap].push_back(std::regex_replace(line, stamp, "<time>"));
  }
  unsetenv("PLQ_OVERLAP_NOTE");
  EXPECT_EQ(ReadFile(note), "wait\noverlap\n");
  EXPECT_EQ(logs[1], logs[0]);
}

TEST_F(ServerDatabaseTest, WaitingGoesOnOnceTheOthersHaveLeft) {
  TestInstallation::SetIni(Ini(), "service", "WhenUsersConnected", "wait:1");
  TestInstallation::SetIni(Ini(), "service", "UsersConnectedPoll", "1");
  auto other = std::make_unique<DbConnection>();
  other->Open(Params());
  std::thread leave([&other] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    other->Close();
  });
  const RunResult r = inst.Run();
  leave.join();
  EXPECT_EQ(r.status, 0) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "várakozás legfeljebb 1 percig")) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "A felhasználók kiléptek, a frissítés folytatódik.")) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "Telepítés...")) << Joined(r.lines);
}

TEST_F(ServerDatabaseTest, IgnoringGoesOnWithAWarning) {
  TestInstallation::SetIni(Ini(), "service", "WhenUsersConnected", "ignore");
  DbConnection other;
  other.Open(Params());
  const RunResult r = inst.Run();
  EXPECT_EQ(r.status, 0) << Joined(r.lines);
  EXPECT_TRUE(HasLine(r, "Figyelmeztetés! Az adatbázist mások is használják (1 kapcsolat)"))
      << Joined(r.lines);
}

}  // namespace
}  // namespace plq::test
