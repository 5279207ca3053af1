/*
 * Protect turns a secret into prefixed text and Unprotect turns it back, using a key file kept in
 * a folder. Protect makes machine.key when it is absent, and other objects on the same folder read
 * that file, so text stored by one can be opened by another. In the cases tried here, a value that
 * Unprotect cannot open comes back as given instead of raising an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/data_protection.h"
#include "support/temp_dir.h"

namespace plq {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class DataProtectionTest : public testing::Test {
 protected:
  TempDir dir;
  // Must stay below dir: members initialise in declaration order, and this one takes its path. No
  // key exists yet at this point; the first Protect makes it.
  std::unique_ptr<DataProtection> protection = MachineDataProtection(dir.path().string());
};

TEST_F(DataProtectionTest, RoundTripNeverShowsTheClearText) {
  for (std::string clear : {std::string("titok"), std::string("Jelszó: árvíztűrő"), std::string(),
                            std::string(5000, 'x'), std::string("a\0b", 3)}) {
    std::string stored = protection->Protect(clear);
    EXPECT_EQ(stored.rfind("plqdp1:", 0), 0u);
    // Searching for an empty string matches at 0, so the check could not hold for empty clear
    // text.
    if (!clear.empty()) {
      EXPECT_EQ(stored.find(clear), std::string::npos);
    }
    EXPECT_EQ(protection->Unprotect(stored), clear);
  }
  // A fresh nonce each time: the same secret never gives the same text twice.
  EXPECT_NE(protection->Protect("titok"), protection->Protect("titok"));
}

TEST_F(DataProtectionTest, MachineKeyIsMadeOnceWithOwnerOnlyAccess) {
  std::string stored = protection->Protect("titok");
  struct stat st;
  ASSERT_EQ(stat((dir / "machine.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Read before the second object runs, so that a key made anew would show as a difference.
  const std::string key = ReadFile(dir / "machine.key");
  // Another process (another object) on this machine reads it with the same key.
  EXPECT_EQ(MachineDataProtection(dir.path().string())->Unprotect(stored), "titok");
  EXPECT_EQ(ReadFile(dir / "machine.key"), key);
}

struct UnchangedCase {
  const char* name;
  std::string stored;
};

class UnprotectUnchangedTest : public DataProtectionTest,
                               public testing::WithParamInterface<UnchangedCase> {};

TEST_P(UnprotectUnchangedTest, ComesBackAsItStands) {
  // Without a key Unprotect returns its input anyway, so one is made first and the values are
  // turned down for their own form.
  protection->Protect("make the key");
  EXPECT_EQ(protection->Unprotect(GetParam().stored), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnprotectUnchangedTest,
                         testing::Values(UnchangedCase{"ClearText", "regi jelszo"},
                                         UnchangedCase{"Empty", ""},
                                         UnchangedCase{"PrefixOnly", "plqdp1:"},
                                         UnchangedCase{"NotBase64", "plqdp1:***"},
                                         UnchangedCase{"TooShort", "plqdp1:QUJD"},
                                         UnchangedCase{"BadPadding", "plqdp1:QUJ=RA=="},
                                         UnchangedCase{"WrongLengthBase64", "plqdp1:QUJDRA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataProtectionTest, DamagedOrForeignValuesComeBackUnchanged) {
  std::string stored = protection->Protect("titok");
  // One flipped character in the ciphertext, in the tag, or another machine's key.
  std::string flipped = stored;
  // Swapping A for B, or anything else for A, guarantees a change and keeps the character valid
  // base64.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  EXPECT_EQ(protection->Unprotect(flipped), flipped);
  std::string tagFlipped = stored;
  // Base64 padding takes at most the last two places, so the third from the end is data.
  tagFlipped[tagFlipped.size() - 3] = tagFlipped[tagFlipped.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(protection->Unprotect(tagFlipped), tagFlipped);

  TempDir other;
  auto foreign = MachineDataProtection(other.path().string());
  EXPECT_EQ(foreign->Unprotect(stored), stored);
  // Unprotecting makes no key where none is.
  TempDir empty;
  EXPECT_EQ(MachineDataProtection(empty.path().string())->Unprotect(stored), stored);
  EXPECT_FALSE(std::filesystem::exists(empty / "machine.key"));
}

TEST_F(DataProtectionTest, DefaultKeyFolderIsTheRegistryFolder) {
  setenv("PLQ_REGISTRY_DIR", dir.path().c_str(), 1);
  std::string stored = MachineDataProtection()->Protect("x");
  unsetenv("PLQ_REGISTRY_DIR");
  EXPECT_TRUE(std::filesystem::exists(dir / "machine.key"));
  // This object was built before the key file existed, yet it opens the text: the key is looked up
  // on use, not at construction.
  EXPECT_EQ(protection->Unprotect(stored), "x");
}

}  // namespace
}  // namespace plq
