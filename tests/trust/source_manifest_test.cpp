// The signed manifest: what a vendor signs reads back whole, and any change to its text
// after signing is refused before a line of it is believed.
#include "trust/source_manifest.h"

#include "trust/key_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/error.h"
#include "trust/signing.h"

namespace plq {
namespace {

struct Signers {
  KeyPairPem vendorPem = GenerateSigningKey("a vendor's passphrase");
  KeyPairPem otherPem = GenerateSigningKey("another passphrase");
  SigningKey vendor{vendorPem.privatePem, "a vendor's passphrase"};
  SigningKey other{otherPem.privatePem, "another passphrase"};
  VerifyingKey vendorPublic{vendorPem.publicPem};
};
const Signers& Keys() {
  static const Signers keys;
  return keys;
}

SourceManifest Sample() {
  SourceManifest m;
  m.created = ManifestStamp(1760000000);
  m.expires = ManifestStamp(1760000000 + 45 * 86400);
  m.sequence = 17;
  m.version = "16.1.0.1";
  m.files = {{"update.mod", 245, Sha256Hex("catalogue")},
             {"regnum/123456.mod", 138, Sha256Hex("licence")},
             {"upd.munkaügy 1.mod", 7, Sha256Hex("package")}};
  m.rollouts = {{"2025-10-10T06:00:00Z", 172800, "munkaügy 1"}};
  m.halted = {"0004"};
  m.recalled = {"0002"};
  return m;
}

TEST(SourceManifestTest, ReadsBackWhatWasSigned) {
  const SourceManifest read =
      ReadSignedManifest(SignManifest(Sample(), Keys().vendor), Keys().vendorPublic);
  EXPECT_EQ(read.created, "2025-10-09T08:53:20Z");
  EXPECT_EQ(read.expires, "2025-11-23T08:53:20Z");
  EXPECT_EQ(read.sequence, 17u);
  EXPECT_EQ(read.keyId, Keys().vendorPublic.Id());
  ASSERT_EQ(read.files.size(), 3u);
  EXPECT_EQ(read.files[2].name, "upd.munkaügy 1.mod");  // blanks and accents in a name
  EXPECT_EQ(read.files[2].size, 7);
  EXPECT_EQ(read.files[2].sha256, Sha256Hex("package"));
  // Names are looked up as the run asks for them.
  ASSERT_NE(read.Find("RegNum\\123456.mod"), nullptr);
  EXPECT_EQ(read.Find("RegNum\\123456.mod")->size, 138);
  EXPECT_EQ(read.Find("upd.0009.mod"), nullptr);
  // The vendor's rules, by the catalogue's module names.
  ASSERT_NE(read.RolloutOf("munkaügy 1"), nullptr);
  EXPECT_EQ(read.RolloutOf("munkaügy 1")->start, "2025-10-10T06:00:00Z");
  EXPECT_EQ(read.RolloutOf("munkaügy 1")->seconds, 172800);
  EXPECT_EQ(read.RolloutOf("Munkaügy 1"), nullptr);
  EXPECT_TRUE(read.IsHalted("0004"));
  EXPECT_FALSE(read.IsHalted("0002"));
  EXPECT_TRUE(read.IsRecalled("0002"));
  // The vendor's tool reads its own folder's manifest back the same way.
  const SourceManifest unchecked = UncheckedManifest(SignManifest(Sample(), Keys().vendor));
  EXPECT_EQ(unchecked.rollouts.size(), 1u);
  EXPECT_EQ(unchecked.halted, read.halted);
  EXPECT_EQ(unchecked.files.size(), 3u);
}

// Manifests written before there were rules set none; a rule line that the vendor's key
// signed but that cannot be read refuses the manifest rather than being skipped.
TEST(SourceManifestTest, RuleLinesAreOptionalButNeverGuessed) {
  SourceManifest plain = Sample();
  static_cast<ModuleRules&>(plain) = ModuleRules{};
  const SourceManifest read =
      ReadSignedManifest(SignManifest(plain, Keys().vendor), Keys().vendorPublic);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(read.files.size(), 3u);

  const std::string head =
      "plq-manifest 2\ncreated: 2025-10-09T08:53:20Z\n"
      "expires: 2025-11-23T08:53:20Z\nsequence: 17\nversion: 16.1.0.1\n"
      "key: " +
      Keys().vendorPublic.Id() + "\n";
  for (const char* line : {"rollout: 2025-02-30T06:00:00Z 3600 0003", "rollout: 3600 0003",
                           "rollout: 2025-10-10T06:00:00Z -5 0003",
                           "rollout: 2025-10-10T06:00:00Z 3600 ", "halt: ", "recall: "}) {
    const std::string text = AppendSignature(head + line + "\n", Keys().vendor);
    EXPECT_THROW(ReadSignedManifest(text, Keys().vendorPublic), ManifestError) << line;
  }
}

struct TamperCase {
  const char* name;
  std::function<std::string(std::string)> tamper;  // of the signed text
};

class ManifestTamperTest : public ::testing::TestWithParam<TamperCase> {};

TEST_P(ManifestTamperTest, IsRefused) {
  const std::string signedText = SignManifest(Sample(), Keys().vendor);
  EXPECT_THROW(ReadSignedManifest(GetParam().tamper(signedText), Keys().vendorPublic),
               ManifestError);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ManifestTamperTest,
    ::testing::Values(
        TamperCase{"SizeEdited", [](std::string t) { return Replace(t, " 245 ", " 246 "); }},
        TamperCase{"VersionEdited",
                   [](std::string t) { return Replace(t, "16.1.0.1", "16.1.0.2"); }},
        TamperCase{"LineAddedBeforeTheSignature",
                   [](std::string t) {
                     return Replace(t, "signature: ",
                                    "file: " + std::string(64, 'a') + " 1 evil.mod\nsignature: ");
                   }},
        TamperCase{"LineEndsChanged",
                   [](std::string t) { return Replace(t, "\ncreated", "\r\ncreated"); }},
        TamperCase{"SignatureRemoved",
                   [](std::string t) { return t.substr(0, t.find("signature: ")); }},
        TamperCase{
            "SignatureNotBase64",
            [](std::string t) { return t.substr(0, t.find("signature: ")) + "signature: ?\n"; }},
        TamperCase{"SignedByAnotherKey",
                   [](std::string) { return SignManifest(Sample(), Keys().other); }},
        TamperCase{"SequenceEdited",
                   [](std::string t) { return Replace(t, "sequence: 17", "sequence: 18"); }},
        TamperCase{"ExpiryEdited",
                   [](std::string t) { return Replace(t, "2025-11-23", "2099-11-23"); }},
        TamperCase{"RolloutStripped",
                   [](std::string t) {
                     return Replace(t, "rollout: 2025-10-10T06:00:00Z 172800 munkaügy 1\n", "");
                   }},
        TamperCase{"RolloutSpedUp", [](std::string t) { return Replace(t, " 172800 ", " 1 "); }},
        TamperCase{"RolloutStartMoved",
                   [](std::string t) { return Replace(t, "2025-10-10T06", "2025-10-01T06"); }},
        TamperCase{"HaltStripped", [](std::string t) { return Replace(t, "halt: 0004\n", ""); }},
        TamperCase{
            "HaltAdded",
            [](std::string t) { return Replace(t, "signature: ", "halt: 0001\nsignature: "); }},
        TamperCase{"RecallRenamed",
                   [](std::string t) { return Replace(t, "recall: 0002", "recall: 0003"); }},
        TamperCase{"Empty", [](std::string) { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The key list: what the root certified reads back; a list changed after signing, or signed
// by another key, is refused.
TEST(KeyListTest, ReadsBackWhatTheRootSignedAndNothingElse) {
  KeyList list;
  list.created = ManifestStamp(1760000000);
  list.expires = "2026-02-01T00:00:00Z";
  list.version = 7;
  list.keys = {{Keys().vendorPublic.Raw(), "2026-01-01T00:00:00Z"}};
  const std::string text = SignKeyList(list, Keys().other);
  const VerifyingKey root(Keys().otherPem.publicPem);
  const KeyList read = ReadSignedKeyList(text, root);
  EXPECT_EQ(read.version, 7u);
  EXPECT_EQ(read.expires, "2026-02-01T00:00:00Z");
  ASSERT_EQ(read.keys.size(), 1u);
  EXPECT_EQ(read.keys[0].raw, Keys().vendorPublic.Raw());
  EXPECT_EQ(read.keys[0].expires, "2026-01-01T00:00:00Z");
  ASSERT_NE(read.Find(Keys().vendorPublic.Raw()), nullptr);
  EXPECT_EQ(UncheckedKeyListVersion(text), 7u);
  EXPECT_THROW(ReadSignedKeyList(Replace(text, "2026-01-01", "2099-01-01"), root), ManifestError);
  EXPECT_THROW(ReadSignedKeyList(Replace(text, "version: 7", "version: 8"), root), ManifestError);
  EXPECT_THROW(ReadSignedKeyList(text, Keys().vendorPublic), ManifestError);
  // The vendor's tool cannot write a list without a place in the count.
  list.version = 0;
  EXPECT_THROW(SignKeyList(list, Keys().other), Error);
}

// A list made before lists had numbers still reads, as version 0 without an end of its own;
// a signed text that is no key list of any format does not.
TEST(KeyListTest, ListOfTheFirstFormatReadsAsVersionZero) {
  const VerifyingKey root(Keys().otherPem.publicPem);
  const std::string key =
      "key: " + Base64Encode(Keys().vendorPublic.Raw()) + " 2026-01-01T00:00:00Z\n";
  const KeyList old = ReadSignedKeyList(
      AppendSignature("plq-keys 1\ncreated: 2025-10-09T08:53:20Z\n" + key, Keys().other), root);
  EXPECT_EQ(old.version, 0u);
  EXPECT_EQ(old.expires, "");
  ASSERT_EQ(old.keys.size(), 1u);
  for (const std::string& body :
       {"plq-keys 0\ncreated: 2025-10-09T08:53:20Z\n" + key,
        // Format 1 knows no version line: someone wrote it by hand.
        "plq-keys 1\ncreated: 2025-10-09T08:53:20Z\nversion: 9\n" + key,
        // Format 2 without its version.
        "plq-keys 2\ncreated: 2025-10-09T08:53:20Z\nexpires: 2026-10-09T08:53:20Z\n" + key,
        "plq-keyring 2\ncreated: 2025-10-09T08:53:20Z\n" + key})
    EXPECT_THROW(ReadSignedKeyList(AppendSignature(body, Keys().other), root), ManifestError)
        << body;
}

// The lines of a manifest of some format, signed by the vendor.
std::string SignedManifestText(const std::string& heading, const std::string& extra,
                               const std::vector<std::string>& files) {
  std::string body = heading + "\ncreated: 2025-10-09T08:53:20Z\nexpires: 2025-11-23T08:53:20Z\n" +
                     "sequence: 17\nversion: 16.1.0.1\nkey: " + Keys().vendorPublic.Id() + "\n" +
                     extra;
  for (const std::string& name : files) body += "file: " + Sha256Hex("x") + " 1 " + name + "\n";
  return AppendSignature(body, Keys().vendor);
}

struct FormCase {
  const char* name;
  std::string heading, extra;
  std::vector<std::string> files;
  bool accepted;
};

class ManifestFormTest : public ::testing::TestWithParam<FormCase> {};

// What a well-formed manifest holds, and what a newer format may add: a line this reader does
// not know is ignored in a newer format unless the manifest calls it critical, and refused in
// the format this reader knows (no tool wrote it).
TEST_P(ManifestFormTest, ReadsOrRefuses) {
  const FormCase& c = GetParam();
  const std::string text = SignedManifestText(c.heading, c.extra, c.files);
  if (c.accepted) {
    const SourceManifest m = ReadSignedManifest(text, Keys().vendorPublic);
    EXPECT_EQ(m.files.size(), c.files.size());
    EXPECT_EQ(m.sequence, 17u);
  } else {
    EXPECT_THROW(ReadSignedManifest(text, Keys().vendorPublic), ManifestError);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ManifestFormTest,
    ::testing::Values(
        FormCase{"Plain", "plq-manifest 2", "", {"update.mod", "regnum/1.mod"}, true},
        FormCase{"DuplicateName", "plq-manifest 2", "", {"upd.1.mod", "upd.1.mod"}, false},
        // Names are looked up without regard to A-Z case: these two are one file.
        FormCase{"DuplicateInOtherCase", "plq-manifest 2", "", {"upd.a.mod", "UPD.A.mod"}, false},
        FormCase{"ParentFolder", "plq-manifest 2", "", {"../evil.mod"}, false},
        FormCase{"ParentInside", "plq-manifest 2", "", {"regnum/../../evil.mod"}, false},
        FormCase{"DotFolder", "plq-manifest 2", "", {"./upd.1.mod"}, false},
        FormCase{"Absolute", "plq-manifest 2", "", {"/etc/passwd"}, false},
        FormCase{"EmptyFolder", "plq-manifest 2", "", {"regnum//1.mod"}, false},
        FormCase{"Backslash", "plq-manifest 2", "", {"regnum\\1.mod"}, false},
        FormCase{"TrailingSlash", "plq-manifest 2", "", {"regnum/"}, false},
        FormCase{"UnknownLineInThisFormat", "plq-manifest 2", "ring: 17\n", {"update.mod"}, false},
        FormCase{"RepeatedSequence", "plq-manifest 2", "sequence: 99\n", {"update.mod"}, false},
        FormCase{
            "NewerFormatUnknownLine", "plq-manifest 3", "ring: 20\n", {"update.mod"}, true},
        FormCase{"NewerFormatCriticalLine",
                 "plq-manifest 3",
                 "critical: ring\nring: 17\n",
                 {"update.mod"},
                 false},
        FormCase{"NewerFormatOtherCritical",
                 "plq-manifest 3",
                 "critical: ring\nwave: 5\n",
                 {"update.mod"},
                 true},
        // A critical line that names what this reader knows asks nothing new of it.
        FormCase{"NewerFormatCriticalKnown",
                 "plq-manifest 3",
                 "critical: sequence\n",
                 {"update.mod"},
                 true},
        FormCase{"OlderFormat", "plq-manifest 1", "", {"update.mod"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
