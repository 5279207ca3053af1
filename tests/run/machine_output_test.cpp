// What monitoring and the system's tools read from a run: journald priorities, the run's
// record and the metrics for any installation path, one metrics file shared by several
// installations, --check --json, and settings that cannot be read found before any change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "installation_fixture.h"
#include "platform/journal_stream.h"
#include "run/machine_text.h"
#include "support/temp_dir.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

TEST(JournaldTest, EveryLineCarriesItsPriorityOnlyInTheJournal) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal);
    TestInstallation t;
    auto modules = TestInstallation::DefaultModules();
    modules[1].sizeError = 1;  // downloads failed: an error block
    t.Publish(modules);
    RunResult r = t.RunOn({nullptr, 80, journal, journal});
    EXPECT_EQ(r.status, 9);
    if (journal) {
      EXPECT_TRUE(Has(r, "<6>Telepítési információk"));
      EXPECT_TRUE(Has(r, "<3>A letöltés hibás csomakokat tartalmaz (err:1)!"));
      for (const std::string& line : r.lines)
        EXPECT_TRUE(line.starts_with("<3>") || line.starts_with("<4>") || line.starts_with("<6>"))
            << line;
    } else {
      EXPECT_TRUE(Has(r, "A letöltés hibás csomakokat tartalmaz (err:1)!"));
      for (const std::string& line : r.lines) EXPECT_FALSE(line.starts_with("<")) << line;
    }
  }
}

TEST(JournaldTest, KnowsTheStreamByDeviceAndInode) {
  TempDir dir;
  const std::string file = dir / "stream";
  std::ofstream(file) << "";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  const int fd = open(file.c_str(), O_WRONLY);
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(IsJournalStream(fd));
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
         1);
  EXPECT_TRUE(IsJournalStream(fd));
  const int other = open((dir / ".").c_str(), O_RDONLY);
  EXPECT_FALSE(IsJournalStream(other));
  setenv("JOURNAL_STREAM", "garbage", 1);
  EXPECT_FALSE(IsJournalStream(fd));
  unsetenv("JOURNAL_STREAM");
  close(fd);
  close(other);
}

TEST(MachineTextTest, EscapesOnlyWhatIsNotUtf8) {
  EXPECT_EQ(Utf8Text("/srv/hr/ő/"), "/srv/hr/ő/");
  EXPECT_EQ(Utf8Text("a\\b"), "a\\b");  // valid UTF-8 stays as it is, backslash too
  EXPECT_EQ(Utf8Text("/hr\xe9/a\\b"), "/hr\\xe9/a\\\\b");
  EXPECT_EQ(Utf8Text("\xc0\xaf"), "\\xc0\\xaf");                    // an overlong "/"
  EXPECT_EQ(Utf8Text("\xed\xa0\x80"), "\\xed\\xa0\\x80");           // a surrogate
  EXPECT_EQ(Utf8Text("\xf4\x90\x80\x80"), "\\xf4\\x90\\x80\\x80");  // above U+10FFFF
  EXPECT_EQ(Utf8Text("ő\xff"), "ő\\xff");
  EXPECT_TRUE(IsUtf8(Utf8Text("\xff\xfe\xc3")));
}

// An installation whose folder name is Latin-1, not UTF-8: the record parses, names the
// folder by the rule, and the metrics parse with the same label.
TEST(MachineTextTest, InstallationPathThatIsNotUtf8) {
  TestInstallation t;
  // The database's own name stays plain: the database engine reads names as its own text.
  fs::create_directories(t.root() / "db");
  fs::rename(t.database(), t.root() / "db/ibsys.fdb");
  for (const char* key : {"sysData", "mapData"})
    TestInstallation::SetIni(t.system() + "KALVORA.INI", "system", key, t.root() / "db/ibsys.fdb");
  const std::string odd = (t.root() / "hr\xe9/").string();
  fs::rename(t.system(), odd);
  fs::create_directory_symlink(odd, t.root() / "kalvora");
  TestInstallation::SetIni(t.program() + ".ini", "service", "MetricsFile", "plq.prom");

  RunResult r = t.Run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string escaped = (t.root() / "hr\\xe9/").string();
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["installation"], escaped);
  EXPECT_EQ(record["installation_escaped"], "true");
  EXPECT_EQ(record["log_file"], t.updater() + "updlog/update(" + Today() + ").rtf");
  EXPECT_EQ(record.count("log_file_escaped"), 0u);
  auto metrics = ReadResult("metrics", t.updater() + "plq.prom");
  EXPECT_EQ(metrics["plq_last_run_exit_status{installation=\"" + escaped + "\"}"], "0");
  EXPECT_TRUE(IsUtf8(ReadFile(t.updater() + "plq.prom")));
}

// Two installations updated from updater folders that share one metrics file: each keeps its
// own latest series.
TEST(MetricsTest, SharedFileKeepsEveryInstallationsSeries) {
  TempDir shared;
  const std::string file = shared / "plq.prom";
  TestInstallation first;
  TestInstallation::SetIni(first.program() + ".ini", "service", "MetricsFile", file);
  ASSERT_EQ(first.Run().status, 0);
  const std::string firstLabel = "{installation=\"" + first.system() + "\"}";
  {
    TestInstallation second;
    TestInstallation::SetIni(second.program() + ".ini", "service", "MetricsFile", file);
    fs::remove_all(second.versionFolder());
    ASSERT_EQ(second.Run().status, 7);
    ASSERT_EQ(second.Check().status, 7);
    const std::string secondLabel = "{installation=\"" + second.system() + "\"}";
    auto m = ReadResult("metrics", file);
    EXPECT_EQ(m["plq_last_run_exit_status" + firstLabel], "0");
    EXPECT_EQ(m["plq_last_run_exit_status" + secondLabel], "7");
    EXPECT_EQ(m["plq_last_check_exit_status" + secondLabel], "7");
    EXPECT_EQ(m.count("plq_last_check_exit_status" + firstLabel), 0u);
    EXPECT_EQ(m["plq_last_run_end{end=\"installed\",installation=\"" + first.system() + "\"}"],
              "1");
    EXPECT_EQ(m["plq_last_run_end{end=\"no catalogue\",installation=\"" + second.system() + "\"}"],
              "1");
    ASSERT_EQ(second.Run().status, 7);  // again: its own series replaced, not doubled
    EXPECT_EQ(ReadResult("metrics", file).size(), m.size());
  }
}

// The document of --check --json, as a monitoring tool parses it.
TEST(CheckJsonTest, OneDocumentWhateverTheEnd) {
  TestInstallation t;
  RunResult r = t.Check(true);
  ASSERT_EQ(r.status, 100) << r.err;
  std::string text;
  for (const std::string& line : r.lines) text += line + "\n";
  TempDir dir;
  WriteFile(dir / "check.json", text);
  auto doc = ReadResult("json", dir / "check.json");
  EXPECT_EQ(doc["exit_status"], "100");
  EXPECT_EQ(doc["installation"], t.system());
  EXPECT_NE(doc["modules"].find("\"module\": \"0001\""), std::string::npos) << doc["modules"];
  EXPECT_NE(doc["modules"].find("\"cached\": false"), std::string::npos) << doc["modules"];
  EXPECT_EQ(doc["reason"], "");
  EXPECT_EQ(doc["manifest_expires"], "null");

  fs::remove_all(t.versionFolder());
  r = t.Check(true);
  EXPECT_EQ(r.status, 7);
  text.clear();
  for (const std::string& line : r.lines) text += line + "\n";
  WriteFile(dir / "check.json", text);
  doc = ReadResult("json", dir / "check.json");
  EXPECT_EQ(doc["exit_status"], "7");
  EXPECT_EQ(doc["modules"], "");
  EXPECT_NE(doc["reason"].find("Nem található frissítés (v:16.1.0.1)!"), std::string::npos)
      << doc["reason"];
}

// Settings that are there but cannot be read end the run before it changes anything.
TEST(StartupTest, UpdaterIniThatIsAFolderEndsTheRunFirst) {
  TestInstallation t;
  const std::string ini = t.program() + ".ini";
  fs::remove(ini);
  fs::create_directory(ini);
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r, "Hiba! A frissítés megszakadt!"));
  EXPECT_TRUE(Has(r, "A(z) " + ini + " beállításállomány nem közönséges állomány, nem olvasható!"))
      << r.err;
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
  EXPECT_FALSE(fs::exists(t.system() + "license.key"));
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], "failed");
}

}  // namespace
}  // namespace plq::test

namespace plq::test {
namespace {

// Sets a file's time `days` ago, as if it had been made then.
void Age(const std::string& file, int days) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

std::string AllRetention(const RunResult& r) {
  std::string text;
  for (const std::string& line : r.lines)
    if (line.starts_with("Megőrzés")) text += line + "\n";
  return text;
}

// Runs with faked dates: what is old or named by no catalogue goes, what a catalogue still
// names and the run's own log stay, and the log tells it in one line.
TEST(RetentionTest, RemovesWhatIsOldOrNamedByNoCatalogue) {
  TestInstallation t;
  const std::string ini = t.program() + ".ini";
  TestInstallation::SetIni(ini, "service", "LogRetentionCount", "3");
  TestInstallation::SetIni(ini, "service", "PackageRetentionRuns", "2");
  const std::string logs = t.updater() + "updlog/", cache = t.updater() + "update/";
  fs::create_directories(logs);
  fs::create_directories(cache);
  WriteFile(logs + "update(2020.01.01.).rtf", "old");
  Age(logs + "update(2020.01.01.).rtf", 181);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = logs + "update(2026.12.0" + std::to_string(i) + ".).rtf";
    WriteFile(name, "recent");
    Age(name, 10 - i);
  }
  WriteFile(logs + "notes.txt", "not a run log");
  WriteFile(cache + "upd.9999.mod", "left the catalogue");
  WriteFile(cache + "upd.0003.mod.plq-part", "of a module for another component");

  RunResult first = t.Run();
  ASSERT_EQ(first.status, 0) << first.err;
  // One run recorded of two: no package goes yet, nor a partial of one.
  EXPECT_TRUE(
      Has(first, "Megőrzés: törölve 2 napló, 0 tárolt csomag, 0 félbemaradt letöltés (9 B)."))
      << AllRetention(first);
  EXPECT_EQ(TestInstallation::Files(logs),
            (std::vector<std::string>{"catalogues.json", "last-run.json", "notes.txt",
                                      "update(2026.12.02.).rtf", "update(2026.12.03.).rtf",
                                      "update(" + Today() + ").rtf"}));
  EXPECT_TRUE(fs::exists(cache + "upd.9999.mod"));
  EXPECT_TRUE(fs::exists(cache + "upd.0003.mod.plq-part"));

  // Partials of packages the catalogue names: the old one goes, the fresh one stays.
  WriteFile(cache + "upd.0001.mod.plq-part", "a week and a day old");
  Age(cache + "upd.0001.mod.plq-part", 8);
  WriteFile(cache + "upd.0002.mod.plq-part", "fresh");
  RunResult second = t.Run();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(
      Has(second, "Megőrzés: törölve 1 napló, 1 tárolt csomag, 2 félbemaradt letöltés (77 B)."))
      << AllRetention(second);
  EXPECT_EQ(TestInstallation::Files(cache),
            (std::vector<std::string>{"upd.0001.mod", "upd.0002.mod", "upd.0002.mod.plq-part",
                                      "update.ini"}));
}

}  // namespace
}  // namespace plq::test
