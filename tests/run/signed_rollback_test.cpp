// Rollback through what a mirror serves: real sources written by plq-publish, published one
// after another by the vendor, and a hostile HTTP server that serves any mix of them. What an
// installation accepted only moves forward; each case asserts what was installed and what was
// kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "installation_fixture.h"
#include "platform/registry_store.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

// The vendor's keys: the root the installations trust and two signing keys, made once.
struct VendorKeys {
  KeyPairPem root = GenerateSigningKey("root passphrase 1");
  KeyPairPem first = GenerateSigningKey("first passphrase 1");
  KeyPairPem second = GenerateSigningKey("second passphrase 1");
};
const VendorKeys& Keys() {
  static const VendorKeys keys;
  return keys;
}

const std::string kManifests = "\\Software\\Kalvora\\HR\\PLQ\\Manifests";
const std::string kKeyLists = "\\Software\\Kalvora\\HR\\PLQ\\KeyLists";

// What the installation keeps: the version folder's manifest and the root's key list.
std::pair<std::string, std::string> Kept() {
  auto store = OpenMachineRegistryStore();
  auto manifests = store->OpenKey(kManifests, false);
  auto lists = store->OpenKey(kKeyLists, false);
  return {manifests ? manifests->ReadString("16.1.0.1").value_or("") : "",
          lists ? lists->ReadString(VerifyingKey(Keys().root.publicPem).Id()).value_or("") : ""};
}

std::string AllLines(const RunResult& r) {
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  return all;
}

// The vendor's side: module folders, key files, plq-publish, and every publication kept as a
// snapshot under its name.
class Vendor {
 public:
  explicit Vendor(TestInstallation& t) : t_(t) {
    WriteFile(dir_.path() / "root.pem", Keys().root.privatePem);
    WriteFile(dir_.path() / "first.pem", Keys().first.privatePem);
    WriteFile(dir_.path() / "first.pub", Keys().first.publicPem);
    WriteFile(dir_.path() / "second.pem", Keys().second.privatePem);
    WriteFile(dir_.path() / "second.pub", Keys().second.publicPem);
    fs::create_directories(dir_.path() / "source");
    WriteFile(t.updater() + "vendor.pub", Keys().root.publicPem);
    TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
  }

  // The root certifies signing keys ("first", "second") in the vendor's update.keys.
  void Certify(const std::vector<std::string>& keys, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {tool_, "--certify", dir_.path() / "root.pem", "--out",
                                     dir_.path() / "update.keys"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const std::string& k : keys) argv.push_back(dir_.path() / (k + ".pub"));
    const CommandResult r = RunCommand(argv, "root passphrase 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Publishes the version folder, its module delivering kalvora.exe with `content`, signed
  // by `key` ("root", "first", "second"), with the vendor's key list or without, and keeps
  // it as snapshot `name`.
  void Publish(const std::string& name, const std::string& content, const std::string& key,
               bool withKeys, std::vector<std::string> extra = {}) {
    const fs::path modules = dir_.path() / ("modules-" + name);
    WriteFile(modules / "0001" / "update.cmd", "COPY kalvora.exe <q-dox>\r\n");
    WriteFile(modules / "0001" / "kalvora.exe", content);
    std::vector<std::string> argv = {tool_,
                                     "--modules",
                                     modules,
                                     "--source",
                                     dir_.path() / "source",
                                     "--version",
                                     TestInstallation::kVersion,
                                     "--key",
                                     dir_.path() / (key + ".pem")};
    if (withKeys) argv.insert(argv.end(), {"--keys", dir_.path() / "update.keys"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    const CommandResult r = RunCommand(argv, key + " passphrase 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    fs::create_directories(dir_.path() / "snapshots");
    fs::copy(dir_.path() / "source" / TestInstallation::kVersion, dir_.path() / "snapshots" / name,
             fs::copy_options::recursive);
  }

  fs::path Snapshot(const std::string& name) const { return dir_.path() / "snapshots" / name; }
  fs::path KeyFile() const { return dir_.path() / "update.keys"; }
  fs::path SourceFolder() const { return dir_.path() / "source" / TestInstallation::kVersion; }

 private:
  TestInstallation& t_;
  TempDir dir_;
  std::string tool_ = BuiltProgram("src/publish/plq-publish");
};

// A run that accepts what the mirror serves and installs nothing (the history is ahead).
void AcceptWithoutInstalling(TestInstallation& t) {
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "9999");
  RunResult r = t.Run(false, true);
  ASSERT_EQ(r.status, 0) << r.err << AllLines(r);
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "");
}

// The vendor's history: an old source signed by the root itself, then one by the first
// signing key under key list 1, then, after rotating to the second key, one under list 2.
void PublishHistory(Vendor& v) {
  v.Publish("root-signed", "kalvora root-signed", "root", false);
  v.Certify({"first"});
  v.Publish("first-key", "kalvora first-key", "first", true);
  v.Certify({"second"});
  v.Publish("second-key", "kalvora second-key", "second", true);
}

struct AttackCase {
  const char* name;
  std::string rules;                                // the mirror's behaviour
  std::function<void(Vendor&, TestMirror&)> serve;  // after the newest source was accepted
  std::vector<std::string> lines;                   // in the log, in this order
};

class RollbackTest : public ::testing::TestWithParam<AttackCase> {};

TEST_P(RollbackTest, InstallsNothingAndKeepsWhatWasAccepted) {
  const AttackCase& c = GetParam();
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  Vendor vendor(t);
  PublishHistory(vendor);
  TestMirror mirror(t, c.rules);
  mirror.Serve(vendor.Snapshot("second-key"));
  AcceptWithoutInstalling(t);
  const auto kept = Kept();
  ASSERT_NE(kept.first, "");
  ASSERT_NE(kept.second, "");
  c.serve(vendor, mirror);

  RunResult r = t.Run(false, true);

  EXPECT_EQ(r.status, 8) << r.err << AllLines(r);
  auto at = r.lines.begin();
  for (const std::string& expected : c.lines) {
    // "...*": a line that begins so.
    at = std::find_if(at, r.lines.end(), [&](const std::string& line) {
      return expected.ends_with('*') ? line.starts_with(expected.substr(0, expected.size() - 1))
                                     : line == expected;
    });
    ASSERT_NE(at, r.lines.end()) << "missing in order: \"" << expected << "\"" << AllLines(r);
  }
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
  EXPECT_EQ(Kept(), kept);
}

const std::string kNotNewer = "A tartalomjegyzék sorszáma nem nagyobb a már elfogadottnál!";
const std::string kListOlder = "A kulcslista régebbi a már elfogadottnál!";
const std::string kNotCertified = "A tartalomjegyzék aláíró kulcsa nincs hitelesítve!";

INSTANTIATE_TEST_SUITE_P(
    Mirrors, RollbackTest,
    ::testing::Values(
        // The whole older source: its manifest by the first key and its own, unexpired list.
        AttackCase{"OlderSourceWithItsOwnKeyList",
                   "{}",
                   [](Vendor& v, TestMirror& m) { m.Serve(v.Snapshot("first-key")); },
                   {" - update.keys", "", kListOlder}},
        // An older manifest the root signed itself, after a newer signing-key manifest: no key
        // list is needed to read it, and none can lower what was kept.
        AttackCase{"OlderRootSignedManifest",
                   "{}",
                   [](Vendor& v, TestMirror& m) { m.Serve(v.Snapshot("root-signed")); },
                   {"", kNotNewer}},
        AttackCase{
            "NoKeyListServed",
            "{}",
            [](Vendor& v, TestMirror& m) { m.Serve(v.Snapshot("second-key"), {"update.keys"}); },
            {"", kNotCertified}},
        // The first answer is the accepting run's.
        AttackCase{"KeyListDownloadFails",
                   R"({"/16.1.0.1/update.keys": [{}, {"status": 403}]})",
                   [](Vendor& v, TestMirror& m) { m.Serve(v.Snapshot("second-key")); },
                   {"", kNotCertified, "kulcs: *",
                    "update.keys: Hiba a hálózati átvitel közben! (The requested URL returned "
                    "error: 403)"}},
        // The newest manifest with the older list: the list is refused before it is used.
        AttackCase{"OlderKeyListWithTheNewerManifest",
                   "{}",
                   [](Vendor& v, TestMirror& m) {
                     m.Serve(v.Snapshot("second-key"));
                     m.Put("update.keys", v.Snapshot("first-key") / "update.keys");
                   },
                   {" - update.keys", "", kListOlder, "változat: *"}},
        // A genuine, newer list of the root, of the same size, but not the one the manifest
        // lists.
        AttackCase{"KeyListOtherThanTheManifestsEntry",
                   "{}",
                   [](Vendor& v, TestMirror& m) {
                     v.Certify({"second"});
                     m.Serve(v.Snapshot("second-key"));
                     m.Put("update.keys", v.KeyFile());
                   },
                   {"", "Az állomány eltér az aláírt tartalomjegyzéktől!",
                    "update.keys: a SHA-256 kivonat nem egyezik"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed key-list transfer ends its block with the transfer's own reason.
TEST(RollbackReasonTest, FailedKeyListTellsWhy) {
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  Vendor vendor(t);
  vendor.Certify({"first"});
  vendor.Publish("first-key", "kalvora first-key", "first", true);
  TestMirror mirror(t, R"({"/16.1.0.1/update.keys": {"flood": 0}})");
  mirror.Serve(vendor.Snapshot("first-key"));
  TestInstallation::SetIni(t.program() + ".ini", "service", "RetryPauses", "");

  RunResult r = t.Run(false, true);

  EXPECT_EQ(r.status, 8) << r.err << AllLines(r);
  auto at = std::find(r.lines.begin(), r.lines.end(), kNotCertified);
  ASSERT_NE(at, r.lines.end()) << AllLines(r);
  ASSERT_LT(at + 3, r.lines.end()) << AllLines(r);
  EXPECT_EQ(*(at + 3), "update.keys: Az állomány hosszabb a vártnál (legfeljebb 16777216 byte)!")
      << AllLines(r);
  EXPECT_EQ(Kept(), std::make_pair(std::string(), std::string()));
}

// The vendor's recovery from a signing key that pushed a sequence far ahead: a newer list
// that no longer certifies it sets its sequence aside, and the new key's count from 5 is
// taken.
TEST(RollbackRecoveryTest, NewerListWithoutTheKeyRecoversAFastForward) {
  TestInstallation t;
  fs::remove_all(t.versionFolder() + "RegNum");
  Vendor vendor(t);
  vendor.Certify({"first"});
  vendor.Publish("pushed", "kalvora pushed", "first", true, {"--sequence", "4000000000000"});
  TestMirror mirror(t);
  mirror.Serve(vendor.Snapshot("pushed"));
  AcceptWithoutInstalling(t);
  ASSERT_EQ(Kept().first.substr(0, 14), "4000000000000 ");

  // The vendor starts the folder's count again under the new key.
  vendor.Certify({"second"});
  fs::remove(vendor.SourceFolder() / "update.sig");
  vendor.Publish("recovered", "kalvora recovered", "second", true, {"--sequence", "5"});
  mirror.Serve(vendor.Snapshot("recovered"));

  RunResult r = t.Run(false, true);

  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora recovered");
  const std::string manifest = ReadFile(vendor.Snapshot("recovered") / "update.sig");
  const std::string list = ReadFile(vendor.Snapshot("recovered") / "update.keys");
  const std::string root = VerifyingKey(Keys().root.publicPem).Id();
  EXPECT_EQ(Kept().first, "5 " + Sha256Hex(manifest) + " " +
                              VerifyingKey(Keys().second.publicPem).Id() + " " + root);
  EXPECT_EQ(Kept().second, std::to_string(UncheckedKeyListVersion(list)) + " " + Sha256Hex(list));

  // The pushed source again, with its own list: that list is older now.
  mirror.Serve(vendor.Snapshot("pushed"));
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "");
  RunResult replay = t.Run(false, true);
  EXPECT_EQ(replay.status, 8) << AllLines(replay);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora recovered");
}

}  // namespace
}  // namespace plq::test
