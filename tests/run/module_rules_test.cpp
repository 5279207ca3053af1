// The vendor's rules for single modules, end to end: a module rolled out gradually waits on
// an installation until its turn (the wizard takes it at once), a halted one waits until the
// vendor resumes, and a mirror can neither strip nor roll back these rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "installation_fixture.h"
#include "packages/rollout.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "support/command.h"
#include "trust/signed_text.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/formats.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTenDays = 10 * 86400;

const SigningKey& Vendor() {
  return TestVendorKey();
}

void TrustVendor(TestInstallation& t) {
  TrustTestVendor(t);
}

std::string AllLines(const RunResult& r) {
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  return all;
}

bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

// This installation's place, as the run derives it: its own machine key and folder.
double PlaceOf(const TestInstallation& t) {
  return RolloutPlace(MachineKey((t.root() / "registry").string()), RealFolder(t.system()));
}

// A rollout of `module` over ten days placed so that this installation's turn comes at
// `turn`.
ManifestRollout RolloutWithTurn(const TestInstallation& t, const std::string& module,
                                std::time_t turn) {
  const auto offset = static_cast<std::time_t>(PlaceOf(t) * static_cast<double>(kTenDays));
  return {ManifestStamp(turn - offset), kTenDays, module};
}

std::string LastUpd(const TestInstallation& t) {
  return TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", "LastUpd");
}

// Signs the source with module 0001 halted (`sequence` 0: the next one).
void SignHalted(TestInstallation& t, std::uint64_t sequence = 0) {
  ModuleRules rules;
  rules.halted = {"0001"};
  t.Sign(Vendor(), 0, TestInstallation::kVersion, sequence, 0, rules);
}

// The first columns of a --check line: module, component, package size.
std::string Row(const TestInstallation& t, const std::string& module,
                const std::string& component) {
  return module + "\t" + component + "\t" +
         std::to_string(fs::file_size(t.versionFolder() + "upd." + module + ".mod")) + "\t";
}

std::string Local(std::time_t time) {
  return FormatDateTime(DateTime::FromUnix(time));
}

TEST(ModuleRulesTest, ScheduledModuleWaitsForItsTurnAndIsReported) {
  TestInstallation t;
  TrustVendor(t);
  TestInstallation::SetIni(t.program() + ".ini", "service", "MetricsFile", "plq.prom");
  const std::time_t now = std::time(nullptr);
  ModuleRules rules;
  rules.rollouts = {RolloutWithTurn(t, "0002", now + 3600)};
  t.Sign(Vendor(), 0, TestInstallation::kVersion, 0, 0, rules);
  // The turn as the run computes it (the place × duration, whole seconds).
  const std::time_t turn = RolloutTurn(rules.rollouts[0], PlaceOf(t));

  RunResult check = t.Check();
  EXPECT_EQ(check.status, 100) << check.err;  // 0001 waits
  EXPECT_EQ(WithoutPreflight(check.lines),
            (std::vector<std::string>{Row(t, "0001", "*") + "letöltendő",
                                      Row(t, "0002", "PLQ3") + "ütemezett\t" + Local(turn)}));

  RunResult r = t.Run();

  ASSERT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(Has(r,
                  " - 0002: fokozatosan bevezetett modul, ezen a telepítésen ekkortól "
                  "települ: " +
                      Local(turn)))
      << AllLines(r);
  // 0001 is installed, 0002 neither downloaded nor installed.
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_TRUE(fs::exists(t.system() + "old.txt"));
  EXPECT_FALSE(fs::exists(t.updater() + "update/upd.0002.mod"));
  EXPECT_EQ(LastUpd(t), "0001");
  auto json = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(json["modules_installed"], "0001");
  EXPECT_EQ(json["modules_held"],
            "[{\"module\": \"0002\", \"reason\": \"scheduled\", \"from\": \"" +
                ManifestStamp(turn) + "\"}]");
  auto metrics = ReadResult("metrics", t.updater() + "plq.prom");
  const std::string label = "installation=\"" + RealFolder(t.system()) + "\"";
  EXPECT_EQ(metrics["plq_modules_held{" + label + ",reason=\"scheduled\"}"], "1");
  EXPECT_EQ(metrics["plq_modules_held{" + label + ",reason=\"halted\"}"], "0");
  EXPECT_EQ(metrics["plq_rollout_next_timestamp_seconds{" + label + "}"], std::to_string(turn));

  // Still before the turn: a check says only the scheduled module is left, nothing waits.
  RunResult later = t.Check();
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(WithoutPreflight(later.lines),
            (std::vector<std::string>{Row(t, "0002", "PLQ3") + "ütemezett\t" + Local(turn)}));

  // The vendor started the rollout two hours earlier: the turn has passed.
  rules.rollouts = {RolloutWithTurn(t, "0002", now - 3600)};
  t.Sign(Vendor(), 0, TestInstallation::kVersion, 0, 0, rules);
  RunResult second = t.Run();
  ASSERT_EQ(second.status, 0) << second.err << AllLines(second);
  EXPECT_FALSE(fs::exists(t.system() + "old.txt"));
  EXPECT_EQ(LastUpd(t), "0002");
  json = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(json["modules_held"], "");
  metrics = ReadResult("metrics", t.updater() + "plq.prom");
  EXPECT_EQ(metrics["plq_modules_held{" + label + ",reason=\"scheduled\"}"], "0");
  EXPECT_EQ(metrics["plq_rollout_next_timestamp_seconds{" + label + "}"], "0");
}

// A person who starts the wizard wants the update: the rollout's schedule does not hold it.
TEST(ModuleRulesTest, WizardTakesAScheduledModuleAtOnce) {
  TestInstallation t;
  TrustVendor(t);
  const std::time_t now = std::time(nullptr);
  ModuleRules rules;
  rules.rollouts = {RolloutWithTurn(t, "0001", now + 86400)};
  t.Sign(Vendor(), 0, TestInstallation::kVersion, 0, 0, rules);
  const std::time_t turn = RolloutTurn(rules.rollouts[0], PlaceOf(t));

  RunResult r = t.RunFromWizard();

  ASSERT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(Has(r, " - 0001: fokozatosan bevezetett modul (ezen a telepítésen ekkortól: " +
                         Local(turn) + "); a varázsló most telepíti"))
      << AllLines(r);
  EXPECT_EQ(LastUpd(t), "0002");
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
}

// Halted: nothing of it is taken, nor anything after it; the wizard keeps the halt too.
// Resumed: the next run takes both.
TEST(ModuleRulesTest, HaltHoldsTheModuleAndWhatFollowsUntilResumed) {
  TestInstallation t;
  TrustVendor(t);
  fs::remove_all(t.versionFolder() + "RegNum");  // nothing at all is to change
  SignHalted(t);
  const Tree before = Snapshot(t.system());

  for (const bool wizard : {false, true}) {
    RunResult r = wizard ? t.RunFromWizard() : t.Run();
    ASSERT_EQ(r.status, 0) << r.err << AllLines(r);
    EXPECT_TRUE(Has(r, " - 0001: visszatartva a gyártó kérésére")) << AllLines(r);
    EXPECT_TRUE(Has(r, " - 0002: vár a(z) 0001 modulra")) << AllLines(r);
    EXPECT_EQ(Snapshot(t.system()), before) << Describe(Snapshot(t.system()));
  }
  RunResult check = t.Check();
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(WithoutPreflight(check.lines),
            (std::vector<std::string>{Row(t, "0001", "*") + "felfüggesztve",
                                      Row(t, "0002", "PLQ3") + "várakozik\t0001"}));

  t.Sign(Vendor(), 0, TestInstallation::kVersion, 0, 0, {});
  RunResult resumed = t.Run();
  ASSERT_EQ(resumed.status, 0) << resumed.err << AllLines(resumed);
  EXPECT_EQ(LastUpd(t), "0002");
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
}

// The rules are signed text: a mirror that strips a halt breaks the signature, and one that
// serves the publication from before the halt is refused as a rollback.
TEST(ModuleRulesTest, MirrorCannotStripOrRollBackAHalt) {
  TestInstallation t;
  TrustVendor(t);
  fs::remove_all(t.versionFolder() + "RegNum");
  t.Sign(Vendor(), 0, TestInstallation::kVersion, 10);
  const std::string beforeHalt = ReadFile(t.versionFolder() + "update.sig");
  SignHalted(t, 11);
  const std::string halted = ReadFile(t.versionFolder() + "update.sig");
  ASSERT_NE(halted.find("\nhalt: 0001\n"), std::string::npos);
  ASSERT_EQ(t.Run().status, 0);  // accepted: the halt holds
  const Tree before = Snapshot(t.system());

  struct Case {
    const char* name;
    std::string manifest;
    std::string headline;
  };
  std::string stripped = halted;
  stripped.erase(stripped.find("halt: 0001\n"), 11);
  std::string renamed = halted;
  renamed.replace(renamed.find("halt: 0001"), 10, "halt: 0009");
  for (const Case& c :
       {Case{"stripped", stripped, "A frissítés tartalomjegyzékének aláírása hibás!"},
        Case{"renamed", renamed, "A frissítés tartalomjegyzékének aláírása hibás!"},
        Case{"older", beforeHalt, "A tartalomjegyzék sorszáma nem nagyobb a már elfogadottnál!"}}) {
    WriteFile(t.versionFolder() + "update.sig", c.manifest);
    RunResult r = t.Run();
    EXPECT_EQ(r.status, 8) << c.name << AllLines(r);
    EXPECT_TRUE(Has(r, c.headline)) << c.name << AllLines(r);
    EXPECT_FALSE(Has(r, "Telepítés...")) << c.name;
    EXPECT_EQ(Snapshot(t.system()), before) << c.name;
  }
}

}  // namespace
}  // namespace plq::test
