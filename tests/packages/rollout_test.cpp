// Gradual rollouts: every installation has its own stable place, the share of installations
// whose turn has come follows the places over the rollout, and what the rules hold back
// holds back every later module too.
#include "packages/rollout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "trust/signed_text.h"

namespace plq {
namespace {

// Twenty simulated installations: machine keys of 32 bytes and their folders; two share a
// machine (one key, two folders), two share a folder name on different machines.
struct Installation {
  std::string machineKey, folder;
};
std::vector<Installation> Twenty() {
  std::vector<Installation> all;
  for (int i = 0; i < 20; ++i) {
    std::string key(32, '\0');
    for (int b = 0; b < 32; ++b) key[b] = static_cast<char>((i * 131 + b * 17 + 7) & 0xff);
    all.push_back({key, "/srv/kalvora" + std::to_string(i % 7) + "/"});
  }
  all[19].machineKey = all[18].machineKey;  // one machine, two installations
  return all;
}

TEST(RolloutPlaceTest, IsStableDistinctAndInsideTheUnitInterval) {
  std::set<double> places;
  for (const Installation& i : Twenty()) {
    const double place = RolloutPlace(i.machineKey, i.folder);
    EXPECT_GE(place, 0.0);
    EXPECT_LT(place, 1.0);
    EXPECT_EQ(RolloutPlace(i.machineKey, i.folder), place);  // the same in every run
    places.insert(place);
  }
  EXPECT_EQ(places.size(), 20u);
  // The folder's whole form counts: a trailing slash is another folder, another place.
  const Installation first = Twenty()[0];
  EXPECT_NE(RolloutPlace(first.machineKey, first.folder),
            RolloutPlace(first.machineKey, first.folder + "x/"));
}

TEST(RolloutPlaceTest, ShareWhoseTurnCameGrowsWithTheTimeAsThePlacesSay) {
  const ManifestRollout rollout{"2027-01-04T06:00:00Z", 100 * 3600, "0003"};
  const std::time_t start = *StampTime(rollout.start);
  std::vector<double> places;
  for (const Installation& i : Twenty()) places.push_back(RolloutPlace(i.machineKey, i.folder));
  ModuleList list;
  ModuleDescriptor m;
  m.Name = "0003";
  list.Add(m);
  SourceManifest manifest;
  manifest.rollouts = {rollout};

  std::size_t previous = 0;
  for (int hour = -1; hour <= 101; hour += 6) {
    const std::time_t now = start + hour * 3600;
    std::size_t took = 0, expected = 0;
    for (const double place : places) {
      if (HeldBack(list, manifest, place, now, false).empty()) ++took;
      if (place * rollout.seconds <= static_cast<double>(now - start)) ++expected;
    }
    EXPECT_EQ(took, expected) << "hour " << hour;
    EXPECT_GE(took, previous) << "hour " << hour;
    previous = took;
  }
  EXPECT_EQ(previous, 20u);  // after the duration every installation took it
  // Before the start none, and the places are spread: some took it by the middle, not all.
  std::size_t atHalf = 0;
  for (const double place : places)
    atHalf += HeldBack(list, manifest, place, start + 50 * 3600, false).empty() ? 1 : 0;
  EXPECT_GT(atHalf, 2u);
  EXPECT_LT(atHalf, 18u);
}

ModuleList Modules(const std::vector<std::string>& names) {
  ModuleList list;
  for (const std::string& name : names) {
    ModuleDescriptor m;
    m.Name = name;
    m.Size = 10;
    list.Add(m);
  }
  return list;
}

std::string Describe(const std::vector<HeldModule>& held) {
  std::string text;
  for (const HeldModule& h : held)
    text += (text.empty() ? "" : " ") + h.name + ":" + HoldReasonText(h.reason) +
            (h.after.empty() ? "" : "<" + h.after);
  return text;
}

struct HoldCase {
  const char* name;
  ModuleRules rules;
  bool byPerson;
  std::string held;
};

class HeldBackTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldBackTest, HoldsTheRightModules) {
  SourceManifest manifest;
  static_cast<ModuleRules&>(manifest) = GetParam().rules;
  // Place 0.5 in a rollout of 0003 that began an hour ago over four hours: due in an hour.
  const std::time_t now = *StampTime("2027-01-04T07:00:00Z");
  EXPECT_EQ(Describe(HeldBack(Modules({"0002", "0003", "0004"}), manifest, 0.5, now,
                              GetParam().byPerson)),
            GetParam().held);
}

const ManifestRollout kRollout{"2027-01-04T06:00:00Z", 4 * 3600, "0003"};
const ManifestRollout kPassed{"2027-01-04T04:00:00Z", 4 * 3600, "0003"};

INSTANTIATE_TEST_SUITE_P(
    Rules, HeldBackTest,
    ::testing::Values(HoldCase{"NoRules", {}, false, ""},
                      HoldCase{"ScheduledHoldsItAndWhatFollows",
                               {{kRollout}, {}, {}},
                               false,
                               "0003:scheduled 0004:behind<0003"},
                      HoldCase{"TurnPassed", {{kPassed}, {}, {}}, false, ""},
                      HoldCase{"PersonTakesScheduled", {{kRollout}, {}, {}}, true, ""},
                      HoldCase{"HaltHoldsForAPersonToo",
                               {{}, {"0002"}, {}},
                               true,
                               "0002:halted 0003:behind<0002 0004:behind<0002"},
                      HoldCase{
                          "RecallBeforeHalt", {{}, {"0004"}, {"0004"}}, false, "0004:recalled"},
                      HoldCase{"HaltOfAnotherModule", {{}, {"0009"}, {}}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeldBackTest, ScheduledTurnIsStartPlusPlaceTimesDuration) {
  SourceManifest manifest;
  manifest.rollouts = {kRollout};
  const auto held =
      HeldBack(Modules({"0003"}), manifest, 0.25, *StampTime("2027-01-04T06:00:00Z"), false);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(ManifestStamp(held[0].from), "2027-01-04T07:00:00Z");
  // Without() leaves the held ones out of a list and keeps the count and size right.
  const ModuleList kept = Without(Modules({"0002", "0003"}), held);
  EXPECT_EQ(kept.ModuleCount, 1);
  EXPECT_EQ(kept.TotalSize, 10);
  EXPECT_EQ(kept.Modules[0].Name, "0002");
}

}  // namespace
}  // namespace plq
