// Signed sources end to end: with the vendor's public key in the updater INI, `plq
// --unattended` installs only from a version folder whose signed manifest holds, and refuses
// everything else before anything is unpacked or run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <sys/resource.h>

#include "../packages/package_fixtures.h"
#include "installation_fixture.h"
#include "platform/registry_store.h"
#include "support/command.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kDay = 86400;

// When a manifest of these tests was made: an hour ago.
std::time_t Recent() {
  return std::time(nullptr) - 3600;
}

// The vendor's key pair and a stranger's, made once: key generation is real Ed25519.
struct Keys {
  KeyPairPem vendorPem = GenerateSigningKey("vendor passphrase");
  KeyPairPem strangerPem = GenerateSigningKey("stranger passphrase");
  SigningKey vendor{vendorPem.privatePem, "vendor passphrase"};
  SigningKey stranger{strangerPem.privatePem, "stranger passphrase"};
};
const Keys& TheKeys() {
  static const Keys keys;
  return keys;
}

// Two levels: the root the installations trust, and two signing keys it may certify.
struct RotationKeys {
  KeyPairPem rootPem = GenerateSigningKey("root passphrase");
  SigningKey root{rootPem.privatePem, "root passphrase"};
  KeyPairPem firstPem = GenerateSigningKey("first passphrase");
  SigningKey first{firstPem.privatePem, "first passphrase"};
  KeyPairPem secondPem = GenerateSigningKey("second passphrase");
  SigningKey second{secondPem.privatePem, "second passphrase"};
};
const RotationKeys& Rotation() {
  static const RotationKeys keys;
  return keys;
}

// The updater INI trusts the root key alone.
void TrustRoot(TestInstallation& t) {
  WriteFile(t.updater() + "vendor.pub", Rotation().rootPem.publicPem);
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
}

// The sequence number of the manifest the version folder holds now.
std::uint64_t PresentSequence(const TestInstallation& t) {
  return UncheckedSequence(ReadFile(t.versionFolder() + "update.sig"));
}

// Names the vendor's public key in the updater INI, as a file beside the program.
void ConfigureKeyFile(TestInstallation& t) {
  WriteFile(t.updater() + "vendor.pub", TheKeys().vendorPem.publicPem);
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
}

// The PEM text on one line: how an INI value holds it.
void ConfigureKeyText(TestInstallation& t) {
  std::string text = TheKeys().vendorPem.publicPem;
  std::replace(text.begin(), text.end(), '\n', ' ');
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", text);
}

bool Has(const RunResult& r, const std::string& line) {
  return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

std::string AllLines(const RunResult& r) {
  std::string all;
  for (const auto& l : r.lines) all += "\n  | " + l;
  return all;
}

// Every file of the installation folder with its content, less the database and the run
// lock's empty file.
std::map<std::string, std::string> Snapshot(const TestInstallation& t) {
  std::map<std::string, std::string> files;
  for (const auto& f : TestInstallation::Files(t.system()))
    if (f != "ibsys.fdb" && f != ".plq.lock") files[f] = ReadFile(t.system() + f);
  return files;
}

struct GoodCase {
  const char* name;
  std::function<void(TestInstallation&)> setup;  // before signing
};

class SignedSourceInstallsTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(SignedSourceInstallsTest, InstallsAndRemembersTheManifest) {
  TestInstallation t;
  GetParam().setup(t);
  t.Sign(TheKeys().vendor);

  RunResult r = t.Run();

  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_TRUE(Has(r, " - update.sig"));
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(ReadFile(t.system() + "license.key"), "licence of 1234/56");
  EXPECT_EQ(TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", "LastUpd"), "0002");
  // The accepted manifest's sequence, digest, key and the root that vouches for it (here the
  // key itself), kept per version folder under the updater's key.
  auto accepted =
      OpenMachineRegistryStore()->OpenKey("\\Software\\Kalvora\\HR\\PLQ\\Manifests", false);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->ReadString("16.1.0.1").value_or(""),
            std::to_string(PresentSequence(t)) + " " +
                Sha256Hex(ReadFile(t.versionFolder() + "update.sig")) + " " +
                VerifyingKey(TheKeys().vendorPem.publicPem).Id() + " " +
                VerifyingKey(TheKeys().vendorPem.publicPem).Id());
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SignedSourceInstallsTest,
    ::testing::Values(GoodCase{"KeyFileBesideTheProgram", ConfigureKeyFile},
                      GoodCase{"KeyTextOnOneLine", ConfigureKeyText},
                      GoodCase{"StaleCachedPackageIsFetchedAgain",
                               [](TestInstallation& t) {
                                 ConfigureKeyFile(t);
                                 // A whole package of the right name in the cache, but not
                                 // the signed one: it must not be installed.
                                 auto modules = TestInstallation::DefaultModules();
                                 modules[0].files = {{"kalvora.exe", "kalvora cached"}};
                                 t.Publish(modules);
                                 fs::create_directories(t.updater() + "update");
                                 fs::copy_file(t.versionFolder() + "upd.0001.mod",
                                               t.updater() + "update/upd.0001.mod");
                                 t.Publish(TestInstallation::DefaultModules());
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// The vendor's whole path: module folders, plq-publish with a key pair it made, and the
// updater that trusts that key installs what the tool wrote.
TEST(SignedSourceTest, SourceWrittenByTheVendorsToolInstalls) {
  TestInstallation t;
  TempDir vendor;
  for (const TestModule& m : TestInstallation::DefaultModules()) {
    std::string script;
    for (const auto& line : m.script) script += line + "\r\n";
    WriteFile(vendor.path() / "modules" / m.name / "update.cmd", script);
    for (const auto& [name, data] : m.files)
      WriteFile(vendor.path() / "modules" / m.name / name, data);
  }
  WriteFile(vendor.path() / "reg" / "license.key", "licence of 1234/56");
  const std::string tool = BuiltProgram("src/publish/plq-publish");
  const CommandResult keys =
      RunCommand({tool, "--keygen", vendor / "vendor.pem", t.updater() + "vendor.pub"},
                 "hosszú jelszó 2026\n");
  ASSERT_EQ(keys.status, 0) << keys.err;
  TestInstallation::SetIni(t.program() + ".ini", "service", "VendorPublicKey", "vendor.pub");
  const CommandResult published =
      RunCommand({tool, "--modules", vendor / "modules", "--source", t.source(), "--version",
                  TestInstallation::kVersion, "--requires", "1.0.0.1", "--component", "0002=PLQ3",
                  "--component", "0003=PLQ7", "--regnum", "123456=" + (vendor / "reg"), "--key",
                  vendor / "vendor.pem"},
                 "hosszú jelszó 2026\n");
  ASSERT_EQ(published.status, 0) << published.err;

  RunResult r = t.Run();

  EXPECT_EQ(r.status, 0) << r.err << AllLines(r);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(ReadFile(t.system() + "docs/readme.txt"), "Olvass el!");
  EXPECT_FALSE(fs::exists(t.system() + "old.txt"));
  EXPECT_FALSE(fs::exists(t.system() + "other.exe"));
  EXPECT_EQ(ReadFile(t.system() + "license.key"), "licence of 1234/56");
}

// The vendor rotates its signing key: the root certifies a new one and stops certifying the
// old; the installations' INI stays as it is. What the old key had made accepted (here a
// sequence number far ahead, as a stolen key could push) holds nothing back afterwards.
TEST(SignedSourceTest, RotationToANewlyCertifiedKeyNeedsNoChangeHere) {
  TestInstallation t;
  TrustRoot(t);
  t.Certify(Rotation().root, {&Rotation().first}, Recent() + 90 * kDay);
  t.Sign(Rotation().first, 0, TestInstallation::kVersion, 4000000000000ull);
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0002");
  RunResult first = t.Run();
  ASSERT_EQ(first.status, 0) << first.err << AllLines(first);
  EXPECT_TRUE(Has(first, " - update.keys"));
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "");

  // The new publication: a new key list, and the new key's own count from 5.
  t.Certify(Rotation().root, {&Rotation().second}, Recent() + 90 * kDay);
  fs::remove(t.versionFolder() + "update.sig");
  t.Sign(Rotation().second, 0, TestInstallation::kVersion, 5);

  RunResult second = t.Run();

  EXPECT_EQ(second.status, 0) << second.err << AllLines(second);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(TestInstallation::GetIni(t.program() + ".ini", "service", "VendorPublicKey"),
            "vendor.pub");
  EXPECT_EQ(ReadFile(t.updater() + "vendor.pub"), Rotation().rootPem.publicPem);
}

// A mirror that trickles a package: the run ends that download at its deadline (this test
// sets a rate under which the package's few hundred bytes get one second) and says why.
TEST(SignedSourceTest, TricklingMirrorEndsAtTheDeadline) {
  TestInstallation t;
  ConfigureKeyFile(t);
  t.Sign(TheKeys().vendor);
  TestMirror mirror(t, R"({"/16.1.0.1/upd.0001.mod": {"rate": 20}})");
  mirror.Serve(t.versionFolder());
  fs::rename(mirror.Folder() / "RegNum", mirror.Folder() / "regnum");
  const std::string ini = t.program() + ".ini";
  TestInstallation::SetIni(ini, "service", "MinTransferRate", "100000");
  TestInstallation::SetIni(ini, "service", "TransferAllowance", "1");

  RunResult r = t.Run(false, true);

  EXPECT_EQ(r.status, 9) << r.err << AllLines(r);  // downloads failed
  EXPECT_TRUE(Has(r,
                  "A letöltés túllépte a megengedett időt (1 másodperc, legalább 100000 "
                  "byte/s átlagsebesség mellett)!"))
      << AllLines(r);
  EXPECT_TRUE(Has(r, "A letöltés hibás csomakokat tartalmaz (err:1)!"));
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
}

// A mirror that trickles "update.sig" under the default rate: the deadline comes from the
// manifest's own few hundred bytes, not from the 16 MiB bound (which would give it more than an
// hour). This test shortens the fixed allowance to one second; by default it is a minute.
TEST(SignedSourceTest, TricklingManifestEndsByItsOwnSize) {
  TestInstallation t;
  ConfigureKeyFile(t);
  t.Sign(TheKeys().vendor);
  TestMirror mirror(t, R"({"/16.1.0.1/update.sig": {"rate": 20}})");
  mirror.Serve(t.versionFolder());
  TestInstallation::SetIni(t.program() + ".ini", "service", "TransferAllowance", "1");

  RunResult r = t.Run(false, true);

  EXPECT_EQ(r.status, 8) << r.err << AllLines(r);
  auto at =
      std::find(r.lines.begin(), r.lines.end(), "Hiányzik a frissítés aláírt tartalomjegyzéke!");
  ASSERT_NE(at, r.lines.end()) << AllLines(r);
  ASSERT_LT(at + 2, r.lines.end());
  EXPECT_EQ(*(at + 2),
            "A letöltés túllépte a megengedett időt (1 másodperc, legalább 4096 byte/s "
            "átlagsebesség mellett)!");
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
}

// One refusal: what is done to the signed source, and what the run must say.
// A run that accepts the present manifest and installs nothing (every module is older).
void AcceptOnce(TestInstallation& t) {
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "0002");
  ASSERT_EQ(t.Run().status, 0);
  TestInstallation::SetIni(t.system() + "KALVORA.INI", "update", "LastUpd", "");
}

// Stands in a case's lines for the stranger's key id: the keys are made when a test first
// needs them, never while the cases are listed, which every test process of this file does.
const std::string kStrangerKeyId = "<the stranger's key id>";

struct RefusalCase {
  const char* name;
  std::function<void(TestInstallation&)> tamper;  // after the vendor signed
  std::vector<std::string> lines;                 // in the log, in this order
};

class SignedSourceRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SignedSourceRefusalTest, EndsTheRunAndLeavesTheInstallationAlone) {
  const RefusalCase& c = GetParam();
  TestInstallation t;
  ConfigureKeyFile(t);
  // Without the installation's own package, a refused run must change nothing at all.
  fs::remove_all(t.versionFolder() + "RegNum");
  t.Sign(TheKeys().vendor);
  c.tamper(t);
  const auto before = Snapshot(t);
  const std::string iniBefore = ReadFile(t.system() + "KALVORA.INI");
  const std::string programBefore = ReadFile(t.program());

  RunResult r = t.Run();

  // Refused (8); a package that differs from its entry fails its download (9), an updater
  // replacement that does fails the run (1).
  const std::string name = c.name;
  EXPECT_EQ(r.status, name == "PackageChangedAfterSigning" ? 9
                      : name == "UpdaterPackageChanged"    ? 1
                                                           : 8)
      << r.err;
  auto at = r.lines.begin();
  for (std::string expected : c.lines) {
    if (const auto id = expected.find(kStrangerKeyId); id != std::string::npos)
      expected.replace(id, kStrangerKeyId.size(),
                       VerifyingKey(TheKeys().strangerPem.publicPem).Id());
    at = std::find(at, r.lines.end(), expected);
    ASSERT_NE(at, r.lines.end()) << "missing in order: \"" << expected << "\"" << AllLines(r);
  }
  EXPECT_FALSE(Has(r, "Csomagok kibontása...")) << AllLines(r);
  EXPECT_FALSE(Has(r, "Telepítés..."));
  EXPECT_EQ(Snapshot(t), before);
  EXPECT_EQ(ReadFile(t.system() + "KALVORA.INI"), iniBefore);
  EXPECT_EQ(ReadFile(t.program()), programBefore);
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
  // A refused package does not stay in the cache.
  if (std::string(c.name) == "PackageChangedAfterSigning") {
    EXPECT_FALSE(fs::exists(t.updater() + "update/upd.0001.mod"));
  }
}

const std::string kUnlike = "Az állomány eltér az aláírt tartalomjegyzéktől!";

INSTANTIATE_TEST_SUITE_P(
    Tampering, SignedSourceRefusalTest,
    ::testing::Values(
        RefusalCase{
            "PackageChangedAfterSigning",
            [](TestInstallation& t) {
              // Same size, one byte different: only the hash can tell.
              std::string bytes = ReadFile(t.versionFolder() + "upd.0001.mod");
              bytes[bytes.size() / 2] ^= 0x01;
              WriteFile(t.versionFolder() + "upd.0001.mod", bytes);
            },
            {"Csomagok letöltése...", "", kUnlike, "upd.0001.mod: a SHA-256 kivonat nem egyezik",
             "A letöltés hibás csomakokat tartalmaz (err:1)!"}},
        RefusalCase{"UpdaterPackageChanged",
                    [](TestInstallation& t) {
                      // The catalogue asks for a newer updater; its package is swapped.
                      t.Publish(TestInstallation::DefaultModules(), {"PLQ frissítő v: 2.0.0.0"});
                      t.PublishUpdater("2.0.0.0");
                      t.Sign(TheKeys().vendor);
                      t.PublishUpdater("2.0.0.1");
                    },
                    {" - PLQ.mod", "", kUnlike}},
        RefusalCase{"CatalogueChanged",
                    [](TestInstallation& t) {
                      // A catalogue that names a package the vendor never signed.
                      auto modules = TestInstallation::DefaultModules();
                      modules[0].files = {{"kalvora.exe", "kalvora evil"}};
                      t.Publish(modules);
                    },
                    {"Frissítések vizsgálata...", " - update.sig", " - update.ini", kUnlike}},
        RefusalCase{
            "ManifestMissing",
            [](TestInstallation& t) { fs::remove(t.versionFolder() + "update.sig"); },
            {"Frissítések vizsgálata...", "", "Hiányzik a frissítés aláírt tartalomjegyzéke!"}},
        RefusalCase{"SignedWithTheVendorsKeyThenEdited",
                    [](TestInstallation& t) {
                      std::string text = ReadFile(t.versionFolder() + "update.sig");
                      text.replace(text.find("sequence: "), 10, "sequence: 9");
                      WriteFile(t.versionFolder() + "update.sig", text);
                    },
                    {"", "A frissítés tartalomjegyzékének aláírása hibás!",
                     "Az aláírás nem egyezik egyik megbízható kulccsal sem"}},
        RefusalCase{
            "WrongKey",
            [](TestInstallation& t) { t.Sign(TheKeys().stranger); },
            {"", "A tartalomjegyzék aláíró kulcsa nincs hitelesítve!", "kulcs: " + kStrangerKeyId}},
        RefusalCase{"ManifestOfAnotherVersion",
                    [](TestInstallation& t) { t.Sign(TheKeys().vendor, 0, "16.1.0.0"); },
                    {"", "A tartalomjegyzék másik verzióhoz tartozik (v:16.1.0.0)!",
                     "A telepített verzió: 16.1.0.1"}},
        RefusalCase{"SequenceNotIncreasing",
                    [](TestInstallation& t) {
                      // A newer manifest was accepted by a run that then found nothing new;
                      // an older, genuinely signed publication comes back.
                      AcceptOnce(t);
                      const std::uint64_t sequence = PresentSequence(t);
                      fs::remove(t.versionFolder() + "update.sig");
                      t.Sign(TheKeys().vendor, Recent() - kDay, TestInstallation::kVersion,
                             sequence - 1);
                    },
                    {"", "A tartalomjegyzék sorszáma nem nagyobb a már elfogadottnál!"}},
        RefusalCase{"SameSecondDifferentManifest",
                    [](TestInstallation& t) {
                      // Two publications stamped in the same second with the same number: only
                      // the one accepted first is taken again.
                      const std::time_t created = Recent();
                      t.Sign(TheKeys().vendor, created);
                      AcceptOnce(t);
                      const std::uint64_t sequence = PresentSequence(t);
                      auto modules = TestInstallation::DefaultModules();
                      modules[0].files = {{"kalvora.exe", "kalvora old"}};
                      t.Publish(modules);
                      fs::remove(t.versionFolder() + "update.sig");
                      t.Sign(TheKeys().vendor, created, TestInstallation::kVersion, sequence);
                    },
                    {"", "A tartalomjegyzék sorszáma nem nagyobb a már elfogadottnál!"}},
        RefusalCase{"Expired",
                    [](TestInstallation& t) {
                      t.Sign(TheKeys().vendor, Recent() - 50 * kDay, TestInstallation::kVersion, 0,
                             Recent() - 5 * kDay);
                    },
                    {"", "A tartalomjegyzék lejárt!"}},
        RefusalCase{"FromTheFuture",
                    [](TestInstallation& t) { t.Sign(TheKeys().vendor, Recent() + 3 * kDay); },
                    {"", "A tartalomjegyzék a jövőben készült!"}},
        RefusalCase{"SigningKeyNotCertified",
                    [](TestInstallation& t) {
                      TrustRoot(t);
                      t.Certify(Rotation().root, {&Rotation().second}, Recent() + 90 * kDay);
                      t.Sign(Rotation().first);
                    },
                    {" - update.keys", "", "A tartalomjegyzék aláíró kulcsa nincs hitelesítve!"}},
        RefusalCase{"CertificateExpired",
                    [](TestInstallation& t) {
                      TrustRoot(t);
                      t.Certify(Rotation().root, {&Rotation().first}, Recent() - kDay);
                      t.Sign(Rotation().first);
                    },
                    {"", "Az aláíró kulcs tanúsítványa lejárt!"}},
        RefusalCase{
            "CertifiedByAnUnknownRoot",
            [](TestInstallation& t) {
              TrustRoot(t);
              t.Certify(TheKeys().stranger, {&Rotation().first}, Recent() + 90 * kDay);
              t.Sign(Rotation().first);
            },
            {"", "A kulcslista aláírása hibás!", "Egyik megbízható gyökérkulcs sem írta alá"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The installation's own package, listed in the manifest, tampered with or withheld: the run
// fails as a failed download does, and nothing of it is delivered.
struct InstallationPackageCase {
  const char* name;
  std::function<void(TestInstallation&)> tamper;  // after signing
  std::string reason;                             // the block's last line
};

class SignedInstallationPackageTest : public ::testing::TestWithParam<InstallationPackageCase> {};

TEST_P(SignedInstallationPackageTest, FailsTheRunWithItsBlock) {
  const InstallationPackageCase& c = GetParam();
  TestInstallation t;
  ConfigureKeyFile(t);
  t.Sign(TheKeys().vendor);
  c.tamper(t);

  RunResult r = t.Run();

  EXPECT_EQ(r.status, 9) << r.err << AllLines(r);  // downloads failed
  auto at = std::find(r.lines.begin(), r.lines.end(), c.reason);
  ASSERT_NE(at, r.lines.end()) << AllLines(r);
  EXPECT_TRUE(Has(r, "A letöltés hibás csomakokat tartalmaz (err:1)!")) << AllLines(r);
  EXPECT_FALSE(fs::exists(t.system() + "license.key"));
  EXPECT_EQ(TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", "LastReg"), "");
  EXPECT_FALSE(Has(r, "Telepítés..."));
}

INSTANTIATE_TEST_SUITE_P(
    RegNum, SignedInstallationPackageTest,
    ::testing::Values(InstallationPackageCase{"Tampered",
                                              [](TestInstallation& t) {
                                                WriteZip(
                                                    t.versionFolder() + "RegNum/123456.mod",
                                                    {ZipItem("license.key", "licence of 9999/99",
                                                             1700000000)});
                                              },
                                              "RegNum/123456.mod: a SHA-256 kivonat nem egyezik"},
                      InstallationPackageCase{"Withheld",
                                              [](TestInstallation& t) {
                                                fs::remove(t.versionFolder() + "RegNum/123456.mod");
                                              },
                                              "Hiba! Sikertelen letöltés!"}),
    [](const auto& info) { return std::string(info.param.name); });

// A mirror that answers "update.sig" with a body without end: the run stops at the fixed
// bound with the transfer's reason, having held and written no more than that bound. Memory
// is measured as the growth of this process's peak; the disk as what the server could hand
// over before the run hung up.
TEST(SignedSourceTest, EndlessManifestIsCutAtItsBound) {
  TestInstallation t;
  ConfigureKeyFile(t);
  fs::create_directories(t.root() / "http");
  WriteFile(t.root() / "rules.json", R"({"/16.1.0.1/update.sig": {"flood": 0}})");
  ServerProcess server({kSystemPython, (SourceDir() / "tests/transfer/http_server.py").string(),
                        (t.root() / "http").string(), "{portfile}",
                        (t.root() / "http.log").string(), (t.root() / "rules.json").string()},
                       20);
  TestInstallation::SetIni(t.program() + ".ini", "service", "UpdateDomain",
                           "localhost:" + std::to_string(server.port()));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);

  RunResult r = t.Run(false, true);

  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(r.status, 8) << r.err << AllLines(r);  // signature refused
  auto at =
      std::find(r.lines.begin(), r.lines.end(), "Hiányzik a frissítés aláírt tartalomjegyzéke!");
  ASSERT_NE(at, r.lines.end()) << AllLines(r);
  ASSERT_LT(at + 2, r.lines.end());
  EXPECT_EQ(*(at + 2), "Az állomány hosszabb a vártnál (legfeljebb 16777216 byte)!");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024) << "KiB";  // 16 MiB bound
  std::string sent;
  for (int tries = 0; tries < 200 && sent.empty(); ++tries) {
    if (fs::exists(t.root() / "http.log.sent")) sent = ReadFile(t.root() / "http.log.sent");
    if (sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto tab = sent.rfind('\t');
  ASSERT_NE(tab, std::string::npos) << sent;
  EXPECT_LT(std::stoll(sent.substr(tab + 1)), (16ll << 20) + (32ll << 20));
  EXPECT_FALSE(fs::exists(t.updater() + "updtmp"));
}

}  // namespace
}  // namespace plq::test
