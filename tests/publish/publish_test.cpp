// plq-publish, run as the vendor runs it: the key pair, a version folder read back by
// Python's zipfile, unzip and the updater's own readers, and bad input that changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "archive/zip_directory.h"
#include "archive/zip_reader.h"
#include "packages/catalogue.h"
#include "packages/text_lines.h"
#include "support/command.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "trust/key_list.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/file_util.h"

namespace plq::test {
namespace {

namespace fs = std::filesystem;

CommandResult Publish(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{BuiltProgram("src/publish/plq-publish")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, input);
}

// Python's view of an archive: name → "size flag".
std::map<std::string, std::string> PythonListing(const std::string& archive) {
  const CommandResult r =
      RunCommand({kSystemPython, (SourceDir() / "tests/publish/zip_listing.py").string(), archive});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> entries;
  std::istringstream lines(r.out);
  for (std::string name, size, flag; std::getline(lines, name, '\t') &&
                                     std::getline(lines, size, '\t') && std::getline(lines, flag);)
    entries[name] = size + " " + flag;
  return entries;
}

// Module folders as the vendor keeps them, with a name and a file name that are not ASCII.
class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Modules() / "0001" / "update.cmd", "COPY kalvora.exe <q-dox>\r\n");
    WriteFile(Modules() / "0001" / "kalvora.exe", "kalvora 2");
    WriteFile(Modules() / "0002" / "update.cmd", "COPY leírás\\súgó.txt <q-dox>\r\n");
    WriteFile(Modules() / "0002" / "leírás" / "súgó.txt", "Súgó szövege");
    WriteFile(dir_.path() / "reg" / "license.key", "licence of 1234/56");
    WriteFile(dir_.path() / "plq", "#!/bin/sh\n# $PLQVER:2.0.0.0$\n");
    fs::create_directories(Source());
    const CommandResult keys =
        Publish({"--keygen", dir_ / "vendor.pem", dir_ / "vendor.pub"}, "titkos jelmondat\n");
    ASSERT_EQ(keys.status, 0) << keys.err;
  }
  fs::path Modules() const { return dir_.path() / "modules"; }
  fs::path Source() const { return dir_.path() / "source"; }
  std::string Version() const { return (Source() / "16.1.0.1").string() + "/"; }
  std::vector<std::string> FullArgs() const {
    return {"--modules",  Modules(),          "--source",
            Source(),     "--version",        "16.1.0.1",
            "--requires", "1.0.0.1",          "--component",
            "0002=PLQ3",  "--info",           "0002=Munkaügyi súgó",
            "--date",     "0001=2024.03.01",  "--updater",
            dir_ / "plq", "--regnum",         "123456=" + (dir_ / "reg"),
            "--key",      dir_ / "vendor.pem"};
  }

  TempDir dir_;
};

TEST_F(PublishTest, KeyPairHasAnEncryptedPrivateKeyAndIsNeverOverwritten) {
  const std::string privateKey = ReadFile(dir_.path() / "vendor.pem");
  EXPECT_TRUE(privateKey.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----")) << privateKey;
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "vendor.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NO_THROW(SigningKey(privateKey, "titkos jelmondat"));
  EXPECT_THROW(SigningKey(privateKey, "rossz jelmondat"), Error);

  const CommandResult again =
      Publish({"--keygen", dir_ / "vendor.pem", dir_ / "other.pub"}, "titkos jelmondat\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("már létezik"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(dir_.path() / "vendor.pem"), privateKey);
  EXPECT_FALSE(fs::exists(dir_.path() / "other.pub"));
}

TEST_F(PublishTest, VersionFolderReadsBackEverywhere) {
  const CommandResult r = Publish(FullArgs(), "titkos jelmondat\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Lower-case names throughout, as a web server must hold them.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Version()))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), Version()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"plq.mod", "regnum/123456.mod", "upd.0001.mod",
                                             "upd.0002.mod", "update.mod", "update.sig"}));

  // Python's zipfile: names, sizes and the UTF-8 flag where a name needs it.
  EXPECT_EQ(PythonListing(Version() + "upd.0002.mod"),
            (std::map<std::string, std::string>{
                {"leírás/súgó.txt", std::to_string(std::string("Súgó szövege").size()) + " 1"},
                {"update.cmd",
                 std::to_string(std::string("COPY leírás\\súgó.txt <q-dox>\r\n").size()) + " 0"}}));
  EXPECT_EQ(PythonListing(Version() + "regnum/123456.mod"),
            (std::map<std::string, std::string>{{"license.key", "18 0"}}));
  EXPECT_EQ(PythonListing(Version() + "plq.mod"),
            (std::map<std::string, std::string>{{"plq", "29 0"}}));
  // unzip lists the same names.
  const CommandResult unzip = RunCommand({"unzip", "-l", Version() + "upd.0002.mod"});
  EXPECT_EQ(unzip.status, 0) << unzip.err;
  EXPECT_NE(unzip.out.find("leírás/súgó.txt"), std::string::npos) << unzip.out;

  // The catalogue, as the updater reads it: Windows-1250 inside update.mod, with the
  // package sizes exactly as written.
  ZipReader catalogueZip(Version() + "update.mod");
  ASSERT_EQ(catalogueZip.Entries().size(), 1u);
  ASSERT_EQ(catalogueZip.Entries()[0].name, "update.ini");
  std::string ini;
  catalogueZip.ReadEntry(catalogueZip.Entries()[0],
                         [&](const char* d, std::size_t n) { ini.append(d, n); });
  EXPECT_NE(ini.find("info:Munka\xFCgyi s\xFAg\xF3\r\n"), std::string::npos);  // Windows-1250
  WriteFile(dir_.path() / "update.ini", ini);
  CatalogueList lines = ReadAnsiLines(dir_ / "update.ini");
  UpdaterCheck check = CheckUpdaterVersion(lines, FileVersion{1, 0, 0, 1, "1.0.0.1"});
  EXPECT_TRUE(check.current);
  EXPECT_EQ(check.RequiredVersion, "1.0.0.1");
  std::size_t position = 0;
  std::vector<std::string> read;
  ModuleDescriptor m;
  while (ReadNextModule(lines, position, m)) {
    EXPECT_EQ(m.Size, static_cast<std::int64_t>(fs::file_size(Version() + m.PackageFile)));
    read.push_back(m.Name + " " + m.Component + " " + m.Info);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"0001 * 0001", "0002 PLQ3 Munkaügyi súgó"}));

  // The manifest holds with the public key and lists every file with its size.
  const SourceManifest manifest = ReadSignedManifest(
      ReadFile(Version() + "update.sig"), VerifyingKey(ReadFile(dir_.path() / "vendor.pub")));
  EXPECT_EQ(manifest.version, "16.1.0.1");
  ASSERT_EQ(manifest.files.size(), 5u);
  for (const ManifestFile& f : manifest.files) {
    EXPECT_EQ(f.size, static_cast<std::int64_t>(fs::file_size(Version() + f.name))) << f.name;
    EXPECT_EQ(f.sha256, Sha256FileHex(Version() + f.name)) << f.name;
  }
}

// The entry's bytes (local header, data) in the archive, by name.
std::map<std::string, std::string> EntryBytes(const std::string& archive) {
  ZipDirectoryPlace place;
  auto entries = ReadZipDirectoryOf(archive, &place);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.localOffset < b.localOffset; });
  const std::string bytes = ReadFile(archive);
  std::map<std::string, std::string> spans;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].localOffset : place.offset;
    spans[entries[i].name] = bytes.substr(entries[i].localOffset, end - entries[i].localOffset);
  }
  return spans;
}

TEST_F(PublishTest, SameContentPacksToTheSameEntryBytes) {
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  const std::string first0001 = ReadFile(Version() + "upd.0001.mod");
  const auto first0002 = EntryBytes(Version() + "upd.0002.mod");
  // Next month: one file of module 0002 changed, everything else as it was.
  WriteFile(Modules() / "0002" / "leírás" / "súgó.txt", "Súgó szövege, bővítve");
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  EXPECT_EQ(ReadFile(Version() + "upd.0001.mod"), first0001);
  const auto second0002 = EntryBytes(Version() + "upd.0002.mod");
  EXPECT_EQ(second0002.at("update.cmd"), first0002.at("update.cmd"));
  EXPECT_NE(second0002.at("leírás/súgó.txt"), first0002.at("leírás/súgó.txt"));
}

// The vendor's key files: a short passphrase makes no key, an unencrypted private key signs
// only with the explicit option.
TEST_F(PublishTest, KeyFilesAreGuarded) {
  const CommandResult shortPassphrase =
      Publish({"--keygen", dir_ / "short.pem", dir_ / "short.pub"}, "tizenegy kar\n");
  EXPECT_EQ(shortPassphrase.status, 0) << "12 characters are enough: " << shortPassphrase.err;
  const CommandResult tooShort =
      Publish({"--keygen", dir_ / "tiny.pem", dir_ / "tiny.pub"}, "tizenegyka!\n");
  EXPECT_EQ(tooShort.status, 1);
  EXPECT_NE(tooShort.err.find("legalább 12 karakter"), std::string::npos) << tooShort.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "tiny.pem"));
  EXPECT_FALSE(fs::exists(dir_.path() / "tiny.pub"));

  // The same key, decrypted and written in the clear.
  const CommandResult clear = RunCommand({"openssl", "pkey", "-in", dir_ / "vendor.pem", "-passin",
                                          "pass:titkos jelmondat", "-out", dir_ / "clear.pem"});
  ASSERT_EQ(clear.status, 0) << clear.err;
  std::vector<std::string> args = FullArgs();
  args.back() = dir_ / "clear.pem";
  const CommandResult refused = Publish(args, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("nincs jelmondattal titkosítva"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Version()));
  args.push_back("--allow-unencrypted-key");
  const CommandResult allowed = Publish(args, "");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(fs::exists(Version() + "update.sig"));
}

// Each publication of a version folder continues its sequence; a number given by hand must
// be greater than the present one.
TEST_F(PublishTest, SequenceContinuesAndExpiryFollowsTheOption) {
  const VerifyingKey key(ReadFile(dir_.path() / "vendor.pub"));
  std::vector<std::string> args = FullArgs();
  args.insert(args.end(), {"--sequence", "41", "--valid-days", "10"});
  ASSERT_EQ(Publish(args, "titkos jelmondat\n").status, 0);
  const SourceManifest first = ReadSignedManifest(ReadFile(Version() + "update.sig"), key);
  EXPECT_EQ(first.sequence, 41u);
  EXPECT_EQ(first.keyId, key.Id());
  const std::time_t created = std::time(nullptr);
  EXPECT_GE(first.expires, ManifestStamp(created + 10 * 86400 - 60));
  EXPECT_LE(first.expires, ManifestStamp(created + 10 * 86400 + 60));

  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  const SourceManifest second = ReadSignedManifest(ReadFile(Version() + "update.sig"), key);
  EXPECT_EQ(second.sequence, 42u);
  EXPECT_GE(second.expires, ManifestStamp(created + 45 * 86400 - 60));

  args = FullArgs();
  args.insert(args.end(), {"--sequence", "42"});
  const CommandResult lower = Publish(args, "titkos jelmondat\n");
  EXPECT_EQ(lower.status, 1);
  EXPECT_EQ(ReadSignedManifest(ReadFile(Version() + "update.sig"), key).sequence, 42u);
}

// The root certifies a signing key; the key list ships in the version folder, and the
// manifest is signed with the signing key.
TEST_F(PublishTest, RootCertifiesTheSigningKey) {
  ASSERT_EQ(
      Publish({"--keygen", dir_ / "root.pem", dir_ / "root.pub"}, "gyökér jelmondat\n").status, 0);
  const CommandResult certified =
      Publish({"--certify", dir_ / "root.pem", "--out", dir_ / "update.keys", "--valid-days", "30",
               dir_ / "vendor.pub"},
              "gyökér jelmondat\n");
  ASSERT_EQ(certified.status, 0) << certified.err;
  std::vector<std::string> args = FullArgs();
  args.insert(args.end(), {"--keys", dir_ / "update.keys"});
  ASSERT_EQ(Publish(args, "titkos jelmondat\n").status, 0);

  const KeyList list = ReadSignedKeyList(ReadFile(Version() + "update.keys"),
                                         VerifyingKey(ReadFile(dir_.path() / "root.pub")));
  const VerifyingKey signing(ReadFile(dir_.path() / "vendor.pub"));
  ASSERT_EQ(list.keys.size(), 1u);
  EXPECT_EQ(list.keys[0].raw, signing.Raw());
  EXPECT_GE(list.keys[0].expires, ManifestStamp(std::time(nullptr) + 29 * 86400));
  EXPECT_EQ(ReadSignedManifest(ReadFile(Version() + "update.sig"), signing).keyId, signing.Id());
}

// Each new key list of the root gets the next number: from the list the --out file holds,
// or --keys-version, which must lie ahead of it. A list of the first format (no number) or no
// file at all starts from the clock, so that a lost file never restarts the count below what
// installations accepted.
TEST_F(PublishTest, KeyListsCountOnward) {
  ASSERT_EQ(
      Publish({"--keygen", dir_ / "root.pem", dir_ / "root.pub"}, "gyökér jelmondat\n").status, 0);
  const VerifyingKey root(ReadFile(dir_.path() / "root.pub"));
  const fs::path out = dir_ / "update.keys";
  auto certify = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--certify", dir_ / "root.pem", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_ / "vendor.pub");
    return Publish(args, "gyökér jelmondat\n");
  };
  auto version = [&] { return ReadSignedKeyList(ReadFile(out), root).version; };

  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(certify({}).status, 0);
  const std::uint64_t first = version();
  EXPECT_GE(first, static_cast<std::uint64_t>(before));
  const CommandResult next = certify({"--valid-days", "30"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(version(), first + 1);
  EXPECT_NE(next.out.find("(változat: " + std::to_string(first + 1) + ")"), std::string::npos)
      << next.out;
  // The list's own end follows the certificates'.
  const KeyList list = ReadSignedKeyList(ReadFile(out), root);
  EXPECT_EQ(list.expires, list.keys.at(0).expires);

  const std::string kept = ReadFile(out);
  const CommandResult lower = certify({"--keys-version", std::to_string(first)});
  EXPECT_EQ(lower.status, 1);
  EXPECT_NE(lower.err.find("nagyobbnak kell lennie"), std::string::npos) << lower.err;
  EXPECT_EQ(ReadFile(out), kept);
  EXPECT_EQ(certify({"--keys-version", "0"}).status, 2);
  ASSERT_EQ(certify({"--keys-version", std::to_string(first + 10)}).status, 0);
  EXPECT_EQ(version(), first + 10);
}

struct BadInputCase {
  const char* name;
  friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(const fs::path& modules)> damage;
  std::vector<std::string> extraArgs;
  std::string passphrase;
  const char* message;  // in standard error
};

class PublishBadInputTest : public PublishTest,
                            public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(PublishBadInputTest, LeavesThePublishedFolderAsItWas) {
  const BadInputCase& c = GetParam();
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::recursive_directory_iterator(Source()))
    if (e.is_regular_file()) before[e.path().string()] = ReadFile(e.path());

  c.damage(Modules());
  std::vector<std::string> args = FullArgs();
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const CommandResult r = Publish(args, c.passphrase);

  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  std::map<std::string, std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(Source()))
    if (e.is_regular_file()) after[e.path().string()] = ReadFile(e.path());
  EXPECT_EQ(after, before);  // nothing half-written, no temporary folder left
  EXPECT_EQ(r.err.find("titkos jelmondat"), std::string::npos);  // the passphrase is never shown
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PublishBadInputTest,
    ::testing::Values(
        BadInputCase{"ModuleWithoutScript",
                     [](const fs::path& m) { WriteFile(m / "0003" / "a.txt", "a"); },
                     {},
                     "titkos jelmondat\n",
                     "modulnak nincs update.cmd parancsállománya"},
        BadInputCase{"InfoWithAColon",
                     [](const fs::path&) {},
                     {"--info", "0001=Fix: bérszámfejtés"},
                     "titkos jelmondat\n",
                     "nem tartalmazhat kettőspontot"},
        BadInputCase{"OptionForAMissingModule",
                     [](const fs::path&) {},
                     {"--component", "0009=PLQ3"},
                     "titkos jelmondat\n",
                     "Nincs \"0009\" nevű modulmappa"},
        BadInputCase{"DateTheCatalogueCannotRead",
                     [](const fs::path&) {},
                     {"--date", "0002=holnap"},
                     "titkos jelmondat\n",
                     "éééé.hh.nn"},
        BadInputCase{"NameWindows1250CannotHold",
                     [](const fs::path& m) { WriteFile(m / "0003漢" / "update.cmd", ""); },
                     {},
                     "titkos jelmondat\n",
                     "Windows-1250 kódlapon nem írható le"},
        BadInputCase{"WrongPassphrase",
                     [](const fs::path& m) { WriteFile(m / "0003" / "update.cmd", ""); },
                     {},
                     "rossz jelmondat\n",
                     "hibás jelmondat"}),
    [](const auto& info) { return std::string(info.param.name); });

// The vendor's rules: a rollout marks only the modules a publication adds and survives the
// next publication; halt, resume and recall sign the folder again, one command each.
class PublishRulesTest : public PublishTest {
 protected:
  SourceManifest Manifest() const {
    return ReadSignedManifest(ReadFile(Version() + "update.sig"),
                              VerifyingKey(ReadFile(dir_.path() / "vendor.pub")));
  }
  std::vector<std::string> Signed(std::vector<std::string> args) const {
    for (const std::string& a :
         {std::string("--source"), Source().string(), std::string("--version"),
          std::string("16.1.0.1"), std::string("--key"), (dir_ / "vendor.pem")})
      args.push_back(a);
    return args;
  }
};

TEST_F(PublishRulesTest, RolloutMarksTheModulesThisPublicationAdds) {
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  EXPECT_TRUE(Manifest().empty());  // a publication without the options sets no rule
  WriteFile(Modules() / "0003" / "update.cmd", "COPY új.txt <q-dox>\r\n");
  WriteFile(Modules() / "0003" / "új.txt", "új");
  std::vector<std::string> args = FullArgs();
  args.insert(args.end(), {"--rollout-hours", "48", "--rollout-start", "2027-01-04T06:00:00Z"});
  const CommandResult r = Publish(args, "titkos jelmondat\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("fokozatos bevezetés: 0003"), std::string::npos) << r.out;
  SourceManifest m = Manifest();
  ASSERT_EQ(m.rollouts.size(), 1u);
  EXPECT_EQ(m.rollouts[0].module, "0003");
  EXPECT_EQ(m.rollouts[0].start, "2027-01-04T06:00:00Z");
  EXPECT_EQ(m.rollouts[0].seconds, 48 * 3600);

  // Next publication without the options: the rollout goes on; a fraction of an hour works.
  WriteFile(Modules() / "0004" / "update.cmd", "COPY más.txt <q-dox>\r\n");
  WriteFile(Modules() / "0004" / "más.txt", "más");
  args = FullArgs();
  args.insert(args.end(), {"--rollout-hours", "0.5"});
  ASSERT_EQ(Publish(args, "titkos jelmondat\n").status, 0);
  m = Manifest();
  ASSERT_EQ(m.rollouts.size(), 2u);
  EXPECT_EQ(m.rollouts[0].module, "0003");
  EXPECT_EQ(m.rollouts[0].seconds, 48 * 3600);
  EXPECT_EQ(m.rollouts[1].module, "0004");
  EXPECT_EQ(m.rollouts[1].seconds, 1800);
}

TEST_F(PublishRulesTest, HaltResumeAndRecallSignTheFolderAgain) {
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  const SourceManifest published = Manifest();

  const CommandResult halt = Publish(Signed({"--halt", "0002"}), "titkos jelmondat\n");
  ASSERT_EQ(halt.status, 0) << halt.err;
  EXPECT_NE(halt.out.find("visszatartva: 0002"), std::string::npos) << halt.out;
  SourceManifest m = Manifest();
  EXPECT_EQ(m.sequence, published.sequence + 1);
  EXPECT_EQ(m.halted, std::vector<std::string>{"0002"});
  ASSERT_EQ(m.files.size(), published.files.size());  // the same files, as they were
  for (std::size_t i = 0; i < m.files.size(); ++i)
    EXPECT_EQ(m.files[i].sha256, published.files[i].sha256) << m.files[i].name;

  // A publication of the folder keeps the halt.
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  EXPECT_EQ(Manifest().halted, std::vector<std::string>{"0002"});

  ASSERT_EQ(Publish(Signed({"--recall", "0001"}), "titkos jelmondat\n").status, 0);
  EXPECT_EQ(Manifest().recalled, std::vector<std::string>{"0001"});
  ASSERT_EQ(Publish(Signed({"--resume-rollout", "0002"}), "titkos jelmondat\n").status, 0);
  m = Manifest();
  EXPECT_TRUE(m.halted.empty());
  EXPECT_EQ(m.recalled, std::vector<std::string>{"0001"});
  ASSERT_EQ(Publish(Signed({"--resume-rollout"}), "titkos jelmondat\n").status, 0);
  EXPECT_TRUE(Manifest().empty());
}

TEST_F(PublishRulesTest, RefusesWhatWouldSignTheWrongThing) {
  ASSERT_EQ(Publish(FullArgs(), "titkos jelmondat\n").status, 0);
  const std::string manifest = ReadFile(Version() + "update.sig");
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"UnknownModule", [] {}, Signed({"--halt", "0009"}), 1, "nincs a verziómappában"},
      {"NoModule", [] {}, Signed({"--halt"}), 2, "Legalább egy modul"},
      {"TwoChanges", [] {}, Signed({"--halt", "0001", "--recall", "0002"}), 2, "egyszerre csak"},
      {"NoKey",
       [] {},
       {"--halt", "0001", "--source", Source(), "--version", "16.1.0.1"},
       2,
       "--key"},
      {"FileChangedSincePublished",
       [&] { WriteFile(Version() + "upd.0001.mod", "not the signed package"); },
       Signed({"--halt", "0001"}), 1, "eltér"},
  };
  for (const Case& c : cases) {
    c.setup();
    const CommandResult r = Publish(c.args, "titkos jelmondat\n");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(ReadFile(Version() + "update.sig"), manifest) << c.name;
  }
  // Bad hours and times are told, a start needs hours, and a rollout needs a signed folder.
  std::vector<std::string> unsigned_ = FullArgs();
  unsigned_.resize(unsigned_.size() - 2);  // without "--key vendor.pem"
  for (auto args :
       std::vector<std::vector<std::string>>{{"--rollout-hours", "0"},
                                             {"--rollout-hours", "abc"},
                                             {"--rollout-hours", "5", "--rollout-start", "holnap"},
                                             {"--rollout-start", "2027-01-04T06:00:00Z"}}) {
    const std::string what = args[0] + " " + args[1];
    const std::vector<std::string> full = FullArgs();
    args.insert(args.begin(), full.begin(), full.end());
    const CommandResult r = Publish(args, "titkos jelmondat\n");
    EXPECT_EQ(r.status, 2) << what << ": " << r.err;
  }
  unsigned_.insert(unsigned_.end(), {"--rollout-hours", "5"});
  const CommandResult r = Publish(unsigned_, "");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("aláírt verziómappában"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace plq::test
