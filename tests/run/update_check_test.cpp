// `plq --check` over a real installation: what waits, what it could not tell and why, and
// that it changes nothing at all (the installation, both INI files, the registry store, the
// cache, no log, no lock file, nothing left in the temporary folder).
#include "run/update_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "../report/sample_rows.h"
#include "installation_fixture.h"
#include "report/fb_client.h"
#include "support/temp_dir.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// The line of a waiting module, its size from the published package.
std::string Waiting(const TestInstallation& t, const std::string& name,
                    const std::string& component, bool cached) {
  // The size is read when this is called, so it reflects whatever the case's setup published. The
  // package must exist, since this file_size overload throws when it does not.
  const auto size = fs::file_size(t.versionFolder() + "upd." + name + ".mod");
  return name + "\t" + component + "\t" + std::to_string(size) + "\t" +
         (cached ? "letöltve" : "letöltendő");
}

// One row of the table. setup shapes a fresh installation before the snapshot is taken, so its own
// changes never count as changes made by the check.
struct CheckCase {
  const char* name;
  // Prepares the installation; may return a descriptor to close after the check.
  std::function<int(TestInstallation&)> setup;
  // In the table 100 goes with waiting modules, 0 with none, 1 with a check that failed and 4 with
  // an installation locked by a run.
  int status;
  // A function, not a ready list: the table is built before any test has an installation, while
  // the expected sizes come from one. The test calls it after the check.
  std::function<std::vector<std::string>(const TestInstallation&)> lines;
  const char* errText;  // in standard error ("" for nothing)
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> Nothing(const TestInstallation&) {
  return {};
}

// The whole list is compared, so the order counts: 0001 before 0002.
std::vector<std::string> BothModules(const TestInstallation& t) {
  return {Waiting(t, "0001", "*", false), Waiting(t, "0002", "PLQ3", false)};
}

std::vector<CheckCase> Cases() {
  return {
      {"ModulesWait", [](TestInstallation&) { return -1; }, 100, BothModules, ""},
      {"CachedPackageCounts",
       [](TestInstallation& t) {
         fs::create_directories(t.updater() + "update");
         fs::copy_file(t.versionFolder() + "upd.0002.mod", t.updater() + "update/upd.0002.mod");
         return -1;
       },
       100,
       [](const TestInstallation& t) {
         return std::vector<std::string>{Waiting(t, "0001", "*", false),
                                         Waiting(t, "0002", "PLQ3", true)};
       },
       ""},
      {"OnlyModulesAfterLastUpd",
       [](TestInstallation& t) {
         TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0001");
         return -1;
       },
       100,
       [](const TestInstallation& t) {
         return std::vector<std::string>{Waiting(t, "0002", "PLQ3", false)};
       },
       ""},
      {"NothingNew",
       [](TestInstallation& t) {
         TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0002");
         return -1;
       },
       0, Nothing, ""},
      {"UpdaterWaits",
       [](TestInstallation& t) {
         t.Publish(TestInstallation::DefaultModules(), {"PLQ frissítő v: 2.0.0.0"});
         t.PublishUpdater("2.0.0.0");
         return -1;
       },
       100,
       [](const TestInstallation& t) {
         auto lines = BothModules(t);
         lines.insert(lines.begin(), "A frissítő cseréje vár: 1.0.0.1 -> 2.0.0.0");
         return lines;
       },
       ""},
      {"SignedSource",
       [](TestInstallation& t) {
         const KeyPairPem pem = GenerateSigningKey("vendor passphrase");
         WriteFile(t.updater() + "vendor.pub", pem.publicPem);
         TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
         t.Sign(SigningKey(pem.privatePem, "vendor passphrase"));
         return -1;
       },
       // Standard output stays one line per update; how long the source holds goes aside.
       100, BothModules, "Az aláírt tartalomjegyzék érvényes eddig: "},
      {"NoCatalogue",
       [](TestInstallation& t) {
         fs::remove_all(t.versionFolder());
         return -1;
       },
       7, Nothing, "Nem található frissítés (v:16.1.0.1)!"},
      {"BrokenCatalogue",
       [](TestInstallation& t) {
         auto modules = TestInstallation::DefaultModules();
         modules[1].sizeError = 9223372036854000000LL;
         t.Publish(modules);
         return -1;
       },
       1, Nothing, "Hibás leíró állomány! (update.ini)"},
      {"DatabaseNotReadable",
       [](TestInstallation& t) {
         TestInstallation::SetIni(t.system() + "KALVORA.INI", "system", "sysData",
                                  t.root() / "missing.fdb");
         return -1;
       },
       6, Nothing, "Hiba az adatbázis megnyitása közben !"},
      {"RunHoldsTheInstallation",
       [](TestInstallation& t) {
         const int fd = open((t.system() + ".plq.lock").c_str(), O_RDWR | O_CREAT, 0644);
         flock(fd, LOCK_EX);
         return fd;
       },
       4, Nothing, "Ezen a telepítésen már fut egy frissítés!"},
  };
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, TellsWhatWaitsAndChangesNothing) {
  const CheckCase& c = GetParam();
  TestInstallation t;
  const int held = c.setup(t);
  const bool lockMade = fs::exists(t.system() + ".plq.lock");
  TempDir tmp;  // the check's temporary folder goes below it, and must go again
  const char* oldTmp = getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  const Tree before = Snapshot(t.root());

  RunResult r = t.Check();

  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  if (held >= 0) close(held);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(WithoutPreflight(r.lines), c.lines(t));
  if (std::string(c.errText).empty())
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.errText), std::string::npos) << r.err;
  const Tree after = Snapshot(t.root());
  EXPECT_EQ(after, before) << Describe(after) << "\nbefore:" << Describe(before);
  EXPECT_EQ(fs::exists(t.system() + ".plq.lock"), lockMade);
  EXPECT_FALSE(fs::exists(t.updater() + ".plq.lock"));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckRunTest, AfterARunNothingWaits) {
  TestInstallation t;
  EXPECT_EQ(t.Check().status, 100);
  ASSERT_EQ(t.Run().status, 0);
  const RunResult r = t.Check();
  EXPECT_EQ(r.status, 0) << r.err;
  // Nothing to write: only the count of others in the database.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"felhasználók\t0\t"}));
}

// The pre-flight a run would make, told without changing anything: the room on each file
// system a run writes to, and who else is in the database.
TEST(CheckRunTest, TellsThePreflight) {
  TestInstallation t;
  // In this process the embedded engine shares the database: the check sees this attachment.
  DbConnection other;
  other.Open(AsIbsys(t.database()));
  TestInstallation::SetIni(t.program() + ".ini", "service", "FreeSpaceMarginMB", "0");
  const RunResult r = t.Check();
  EXPECT_EQ(r.status, 100) << r.err;
  ASSERT_GE(r.lines.size(), 4u);
  // The test's folders all lie on one file system: one line, named by the update folder.
  const std::string space = r.lines[r.lines.size() - 2];
  EXPECT_EQ(space.rfind("hely\t" + t.updater() + "update/\t", 0), 0u) << space;
  EXPECT_TRUE(space.ends_with("\telég")) << space;
  EXPECT_EQ(r.lines.back().rfind("felhasználók\t1\tIBSYS (", 0), 0u) << r.lines.back();
  // With more margin than any disk has, the same line says so.
  TestInstallation::SetIni(t.program() + ".ini", "service", "FreeSpaceMarginMB", "1000000");
  const RunResult tight = t.Check();
  EXPECT_TRUE(tight.lines[tight.lines.size() - 2].ends_with("\tkevés"))
      << tight.lines[tight.lines.size() - 2];
  // The same in the document of --check --json.
  const RunResult json = t.Check(true);
  std::string text;
  for (const std::string& line : json.lines) text += line + "\n";
  TempDir dir;
  WriteFile(dir / "check.json", text);
  auto doc = ReadResult("json", dir / "check.json");
  EXPECT_NE(doc["space"].find("\"enough\": false"), std::string::npos) << doc["space"];
  EXPECT_NE(doc["space"].find("\"folder\": \"" + t.updater() + "update/\""), std::string::npos)
      << doc["space"];
  EXPECT_NE(doc["users_connected"].find("\"user\": \"IBSYS\""), std::string::npos)
      << doc["users_connected"];
}

// The metrics file, read with Prometheus' own parser, through a check, a run that installs,
// a check after it and a run that fails: each writer replaces its own figures only.
TEST(CheckRunTest, MetricsFileFollowsChecksAndRuns) {
  TestInstallation t;
  TestInstallation::SetIni(t.program() + ".ini", "service", "MetricsFile", "textfile/plq.prom");
  fs::create_directories(t.updater() + "textfile");
  const std::string file = t.updater() + "textfile/plq.prom";
  const std::string at = "{installation=\"" + t.system() + "\"}";
  auto metrics = [&] { return ReadResult("metrics", file); };

  ASSERT_EQ(t.Check().status, 100);
  auto m = metrics();
  EXPECT_EQ(m["plq_modules_waiting" + at], "2");
  EXPECT_EQ(m["plq_last_check_exit_status" + at], "100");
  EXPECT_FALSE(m.contains("plq_last_run_exit_status" + at));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read);

  ASSERT_EQ(t.Run().status, 0);
  m = metrics();
  const std::string success = m["plq_last_success_timestamp_seconds" + at];
  EXPECT_EQ(m["plq_last_run_end{end=\"installed\",installation=\"" + t.system() + "\"}"], "1");
  EXPECT_EQ(m["plq_last_run_exit_status" + at], "0");
  EXPECT_EQ(success, m["plq_last_run_timestamp_seconds" + at]);
  EXPECT_EQ(m["plq_modules_waiting" + at], "0");
  EXPECT_EQ(m["plq_last_check_exit_status" + at], "100");  // the check's own, kept

  ASSERT_EQ(t.Check().status, 0);
  EXPECT_EQ(metrics()["plq_last_check_exit_status" + at], "0");

  fs::remove_all(t.versionFolder());
  ASSERT_EQ(t.Run().status, 7);
  m = metrics();
  EXPECT_EQ(m["plq_last_run_end{end=\"no catalogue\",installation=\"" + t.system() + "\"}"], "1");
  EXPECT_FALSE(
      m.contains("plq_last_run_end{end=\"installed\",installation=\"" + t.system() + "\"}"));
  EXPECT_EQ(m["plq_last_run_exit_status" + at], "7");
  EXPECT_EQ(m["plq_last_success_timestamp_seconds" + at], success);
  ASSERT_EQ(t.Check().status, 7);
  m = metrics();
  EXPECT_EQ(m["plq_last_check_exit_status" + at], "7");
  EXPECT_EQ(m["plq_modules_waiting" + at], "0");  // not known now: the last known stays
}

// How long a signed source holds, seen ahead: the check tells until when the manifest and the
// signing key's certificate hold, warns of an end within 7 days, and a check and a run leave
// both times in the metrics file and --check --json has them. A source the root signed itself
// has no certificate to tell.
struct ExpiryCase {
  const char* name;
  long manifestDays, certificateDays;  // from now; certificate 0: the root signs
  std::vector<std::string> warned;     // the beginnings of the warning lines
};

class CheckExpiryTest : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(CheckExpiryTest, TellsAndWarns) {
  const ExpiryCase& c = GetParam();
  static const KeyPairPem root = GenerateSigningKey("root passphrase");
  static const KeyPairPem signing = GenerateSigningKey("signing passphrase");
  const SigningKey rootKey(root.privatePem, "root passphrase");
  const SigningKey signingKey(signing.privatePem, "signing passphrase");
  TestInstallation t;
  WriteFile(t.updater() + "vendor.pub", root.publicPem);
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
  TestInstallation::SetIni(t.program() + ".ini", "service", "MetricsFile", "plq.prom");
  const std::time_t now = std::time(nullptr);
  const std::time_t manifestEnd = now + c.manifestDays * 86400 - 600;
  const std::time_t certificateEnd = now + c.certificateDays * 86400 - 600;
  if (c.certificateDays) t.Certify(rootKey, {&signingKey}, certificateEnd);
  t.Sign(c.certificateDays ? signingKey : rootKey, now - 3600, TestInstallation::kVersion, 0,
         manifestEnd);

  RunResult r = t.Check();

  EXPECT_EQ(r.status, 100) << r.err;
  EXPECT_NE(r.err.find("Az aláírt tartalomjegyzék érvényes eddig: " + ManifestStamp(manifestEnd)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Az aláíró kulcs tanúsítványa érvényes eddig: " +
                       ManifestStamp(certificateEnd)) != std::string::npos,
            c.certificateDays != 0)
      << r.err;
  std::vector<std::string> warnings;
  for (std::size_t at = r.err.find("Figyelmeztetés! "); at != std::string::npos;
       at = r.err.find("Figyelmeztetés! ", at + 1))
    warnings.push_back(r.err.substr(at, r.err.find('\n', at) - at));
  ASSERT_EQ(warnings.size(), c.warned.size()) << r.err;
  for (std::size_t i = 0; i < warnings.size(); ++i)
    EXPECT_TRUE(warnings[i].starts_with(c.warned[i])) << warnings[i];

  // The same times in --check --json, for a tool that reads the document.
  RunResult json = t.Check(true);
  ASSERT_EQ(json.status, 100) << json.err;
  std::string text;
  for (const std::string& line : json.lines) text += line + "\n";
  TempDir dir;
  WriteFile(dir / "check.json", text);
  auto doc = ReadResult("json", dir / "check.json");
  EXPECT_EQ(doc["manifest_expires"], ManifestStamp(manifestEnd));
  EXPECT_EQ(doc["signing_key_expires"],
            c.certificateDays ? ManifestStamp(certificateEnd) : std::string("null"));

  const std::string at = "{installation=\"" + t.system() + "\"}";
  for (bool afterRun : {false, true}) {
    auto m = ReadResult("metrics", t.updater() + "plq.prom");
    EXPECT_EQ(m["plq_manifest_expiry_timestamp_seconds" + at], std::to_string(manifestEnd))
        << afterRun;
    EXPECT_EQ(m.contains("plq_signing_key_expiry_timestamp_seconds" + at), c.certificateDays != 0);
    if (c.certificateDays) {
      EXPECT_EQ(m["plq_signing_key_expiry_timestamp_seconds" + at], std::to_string(certificateEnd));
    }
    if (!afterRun) {
      ASSERT_EQ(t.Run().status, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CheckExpiryTest,
    ::testing::Values(
        ExpiryCase{"FarAhead", 40, 80, {}},
        ExpiryCase{"ManifestWithinTheWeek",
                   3,
                   80,
                   {"Figyelmeztetés! Az aláírt tartalomjegyzék 3 napon belül lejár ("}},
        ExpiryCase{"BothWithinTheWeek",
                   6,
                   2,
                   {"Figyelmeztetés! Az aláírt tartalomjegyzék 6 napon belül lejár (",
                    "Figyelmeztetés! Az aláíró kulcs tanúsítványa 2 napon belül lejár ("}},
        ExpiryCase{"SignedByTheRoot",
                   5,
                   0,
                   {"Figyelmeztetés! Az aláírt tartalomjegyzék 5 napon belül lejár ("}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq::test
