// The vendor's recall, end to end: installations that took a recalled module go back exactly
// to their state before the run that installed it, hold it, report it and tell the vendor;
// one whose file was changed by hand refuses and changes nothing; one whose restore point is
// gone says so and leaves its files as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../notification/mail_reader.h"
#include "../notification/smtp_fixture.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "restore_fixture.h"
#include "support/command.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

std::string Ini(const TestInstallation& t, const std::string& key) {
  return IniFile(t.system() + "KALVORA.INI").ReadString("update", key, "");
}

void Sign(TestInstallation& t, const std::vector<std::string>& recalled = {}) {
  ModuleRules rules;
  rules.recalled = recalled;
  t.Sign(TestVendorKey(), 0, TestInstallation::kVersion, 0, 0, rules);
}

std::string AllLines(const RunResult& r) {
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  return all;
}

// Two signed runs: the default modules (point 000001), then 0004 (point 000002).
struct TwoSignedRuns {
  TestInstallation t;
  Tree beforeFirst, beforeSecond, afterSecond;
  explicit TwoSignedRuns(bool withPoints = true) {
    TrustTestVendor(t);
    if (!withPoints)
      TestInstallation::SetIni(t.program() + ".ini", "service", "RestorePoints", "0");
    Sign(t);
    beforeFirst = State(t);
    RunResult first = t.Run();
    EXPECT_EQ(first.status, 0) << first.err << AllLines(first);
    beforeSecond = State(t);
    t.Publish(WithSecondUpdate());
    Sign(t);
    RunResult second = t.Run();
    EXPECT_EQ(second.status, 0) << second.err << AllLines(second);
    afterSecond = State(t);
  }
};

TEST(RecallTest, InstallationThatTookItReturnsExactlyHoldsItAndTellsTheVendor) {
  TwoSignedRuns runs;
  TestInstallation& t = runs.t;
  SmtpServer mail;
  t.UseMailServer("localhost", mail.port(), mail.caFile(), SmtpServer::kUser,
                  SmtpServer::kPassword);
  TestInstallation::SetIni(t.program() + ".ini", "service", "MetricsFile", "plq.prom");
  Sign(t, {"0004"});
  // A check tells that a run would take it back, and counts it as waiting.
  const std::string row =
      "0004\t*\t" + std::to_string(fs::file_size(t.versionFolder() + "upd.0004.mod")) + "\t";
  RunResult check = t.Check();
  EXPECT_EQ(check.status, 100) << check.err;
  EXPECT_EQ(WithoutPreflight(check.lines), std::vector<std::string>{row + "visszaállítandó"});

  RunResult r = t.Run();

  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(HasLine(r,
                      "A gyártó visszahívta a(z) 0004 modult: a telepítés visszaáll az azt "
                      "telepítő frissítés előtti állapotára."))
      << AllLines(r);
  EXPECT_TRUE(HasLine(r, "A visszaállítás megtörtént!"));
  EXPECT_TRUE(HasLine(r, " - 0004: a gyártó visszahívta, nem települ")) << AllLines(r);
  EXPECT_EQ(State(t), runs.beforeSecond) << Describe(State(t));
  EXPECT_EQ(Ini(t, "Held"), "0004");
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "restored");
  EXPECT_EQ(record["modules_recalled"],
            "[{\"module\": \"0004\", \"result\": \"restored\", \"point\": \"000002\"}]");
  auto metrics = ReadResult("metrics", t.updater() + "plq.prom");
  const std::string label = "installation=\"" + RealFolder(t.system()) + "\"";
  EXPECT_EQ(metrics["plq_last_run_modules_recalled{" + label + ",result=\"restored\"}"], "1");
  EXPECT_EQ(metrics["plq_last_run_modules_recalled{" + label + ",result=\"refused\"}"], "0");
  // The vendor's notice, as a mail program reads it: the usual facts and one recall line.
  ASSERT_EQ(mail.ReceivedCount(), 1);
  const ReadMail notice = ParseMail(mail.Received(1));
  EXPECT_NE(std::find(notice.bodyLines.begin(), notice.bodyLines.end(),
                      "Visszahívott modul --------: <b>0004 | visszaállítva (000002)</b><br>"),
            notice.bodyLines.end());

  // Taken back: the check lists it as recalled, not waiting.
  check = t.Check();
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(WithoutPreflight(check.lines), std::vector<std::string>{row + "visszahívva"});

  // The next run neither restores again nor installs the module.
  const Tree after = State(t);
  RunResult again = t.Run();
  EXPECT_EQ(again.status, 0) << again.err << AllLines(again);
  EXPECT_EQ(State(t), after);
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["modules_recalled"], "");
}

// Recalling a module of the first run goes back before it, the second run undone first.
TEST(RecallTest, RecallOfAnOlderModuleUndoesTheNewerRunsToo) {
  TwoSignedRuns runs;
  // The installation's own package is no module: without it the run after the restore has
  // nothing of its own to deliver.
  fs::remove_all(runs.t.versionFolder() + "RegNum");
  Sign(runs.t, {"0001"});
  RunResult r = runs.t.Run();
  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_EQ(State(runs.t), runs.beforeFirst) << Describe(State(runs.t));
  EXPECT_EQ(Ini(runs.t, "Held"), "0004,0001,0002");
  EXPECT_TRUE(HasLine(r, " - 0001: a gyártó visszahívta, nem települ")) << AllLines(r);
}

TEST(RecallTest, HandChangedFileRefusesAndChangesNothing) {
  TwoSignedRuns runs;
  TestInstallation& t = runs.t;
  WriteFile(t.system() + "lib/new.dll", "patched by hand");
  const Tree before = State(t);
  Sign(t, {"0004"});

  RunResult r = t.Run();

  EXPECT_EQ(r.status, kExitRestoreRefused) << r.err << AllLines(r);
  EXPECT_TRUE(HasLine(
      r, "Hiba! A visszaállítás elutasítva: ezek az állományok a frissítés óta megváltoztak!"))
      << AllLines(r);
  EXPECT_TRUE(HasText(r, t.system() + "lib/new.dll"));
  EXPECT_EQ(State(t), before) << Describe(State(t));
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "restore refused");
  EXPECT_EQ(record["modules_recalled"],
            "[{\"module\": \"0004\", \"result\": \"refused\", \"point\": \"000002\"}]");
}

TEST(RecallTest, WithoutItsRestorePointTheInstallationSaysSoAndStaysAsItIs) {
  TwoSignedRuns runs(false);
  TestInstallation& t = runs.t;
  Sign(t, {"0004"});

  RunResult r = t.Run();

  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(HasLine(r,
                      "Hiba! A(z) 0004 modult telepítő frissítésnek már nincs "
                      "visszaállítási pontja!"))
      << AllLines(r);
  EXPECT_EQ(State(t), runs.afterSecond) << Describe(State(t));
  EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["modules_recalled"],
            "[{\"module\": \"0004\", \"result\": \"no restore point\"}]");
}

// An installation that never took the module holds it back like a halt and restores nothing.
TEST(RecallTest, InstallationThatNeverTookItHoldsItBack) {
  TestInstallation t;
  TrustTestVendor(t);
  Sign(t, {"0002"});
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(HasLine(r, " - 0002: a gyártó visszahívta, nem települ")) << AllLines(r);
  EXPECT_FALSE(HasText(r, "visszaáll"));
  EXPECT_EQ(Ini(t, "LastUpd"), "0001");
}

}  // namespace
}  // namespace plq::test
