// What an installation keeps of accepted sources only moves forward: an older or conflicting
// key list is refused, and a stored manifest is set aside only by a newer list of its own root
// that dropped its key, or by its root leaving the configuration.
#include "trust/accepted_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/signing.h"

namespace plq {
namespace {

const std::string kRaw1(32, '\x01'), kRaw2(32, '\x02');

TEST(AcceptedStateTest, ValuesReadBackAndOlderValuesStillRead) {
  const AcceptedManifest m{17, std::string(64, 'a'), "key", "root"};
  const auto read = ParseAcceptedManifest(FormatAcceptedManifest(m));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sequence, 17u);
  EXPECT_EQ(read->keyId, "key");
  EXPECT_EQ(read->rootId, "root");
  // Stored before the root was kept: three words.
  const auto old = ParseAcceptedManifest("17 " + std::string(64, 'a') + " key");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->rootId, "");
  for (const char* bad : {"", "x y z", "17 a", "-1 a b", "1 a b c d"})
    EXPECT_FALSE(ParseAcceptedManifest(bad)) << bad;

  const auto list = ParseAcceptedKeyList(FormatAcceptedKeyList({5, "hash"}));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->version, 5u);
  EXPECT_EQ(list->sha256, "hash");
  for (const char* bad : {"", "0 hash", "x hash", "5"}) EXPECT_FALSE(ParseAcceptedKeyList(bad));
}

struct StandingCase {
  const char* name;
  std::uint64_t version;  // of the list read; 0: format 1
  const char* sha256;
  std::optional<AcceptedKeyList> accepted;
  KeyListStanding standing;
};

class KeyListStandingTest : public ::testing::TestWithParam<StandingCase> {};

TEST_P(KeyListStandingTest, Judges) {
  const StandingCase& c = GetParam();
  KeyList list;
  list.version = c.version;
  EXPECT_EQ(JudgeKeyList(list, c.sha256, c.accepted), c.standing);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, KeyListStandingTest,
    ::testing::Values(
        StandingCase{"FirstNumbered", 3, "h3", std::nullopt, KeyListStanding::Newer},
        StandingCase{"Newer", 4, "h4", AcceptedKeyList{3, "h3"}, KeyListStanding::Newer},
        StandingCase{"Same", 3, "h3", AcceptedKeyList{3, "h3"}, KeyListStanding::Same},
        StandingCase{"SameNumberOtherList", 3, "hX", AcceptedKeyList{3, "h3"},
                     KeyListStanding::Conflicting},
        StandingCase{"Older", 2, "h2", AcceptedKeyList{3, "h3"}, KeyListStanding::Older},
        // A list of the first format has no place in the count: taken only while no
        // numbered list was, and never after one.
        StandingCase{"UnnumberedFirst", 0, "h0", std::nullopt, KeyListStanding::Unnumbered},
        StandingCase{"UnnumberedAfterNumbered", 0, "h0", AcceptedKeyList{1, "h1"},
                     KeyListStanding::Older}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether a stored manifest still holds older ones back.
struct HoldCase {
  const char* name;
  AcceptedManifest accepted;
  std::vector<std::string> roots;
  std::vector<std::string> listed;  // raw keys the held list certifies; empty: no list held
  const char* listRoot;
  bool holds;
};

class StillHoldsTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(StillHoldsTest, Decides) {
  const HoldCase& c = GetParam();
  KeyList list;
  for (const std::string& raw : c.listed) list.keys.push_back({raw, "2030-01-01T00:00:00Z"});
  const HeldKeyList held{&list, c.listRoot};
  EXPECT_EQ(StillHolds(c.accepted, c.roots, c.listed.empty() ? nullptr : &held), c.holds);
}

const std::string kId1 = Sha256Hex(std::string(32, '\x01'));
const std::string kId2 = Sha256Hex(std::string(32, '\x02'));

INSTANTIATE_TEST_SUITE_P(
    Marks, StillHoldsTest,
    ::testing::Values(
        // The attacks: no list, or a list that still names the key, sets nothing aside.
        HoldCase{"NoListThisRun", {9, "s", kId2, "R"}, {"R"}, {}, "R", true},
        HoldCase{"ListStillCertifiesTheKey", {9, "s", kId2, "R"}, {"R"}, {kRaw1, kRaw2}, "R", true},
        // The vendor's recovery: the newest list of its root dropped the key.
        HoldCase{"NewestListDroppedTheKey", {9, "s", kId1, "R"}, {"R"}, {kRaw2}, "R", false},
        // Another root's list says nothing about this root's keys.
        HoldCase{"ListOfAnotherRoot", {9, "s", kId1, "R"}, {"R", "S"}, {kRaw2}, "S", true},
        // Signed by a root: holds while the root is configured, whatever a list says.
        HoldCase{"SignedByARoot", {9, "s", "R", "R"}, {"R"}, {kRaw2}, "R", true},
        HoldCase{"RootRemovedHere", {9, "s", "R", "R"}, {"S"}, {}, "S", false},
        HoldCase{"CertifyingRootRemovedHere", {9, "s", kId1, "R"}, {"S"}, {}, "S", false},
        // A value from before roots were kept: any root's newest list decides.
        HoldCase{"OldValueNoList", {9, "s", kId1, ""}, {"R"}, {}, "R", true},
        HoldCase{"OldValueListDroppedIt", {9, "s", kId1, ""}, {"R"}, {kRaw2}, "R", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
