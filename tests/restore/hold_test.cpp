// Which modules a run takes while some are held after a restore.
#include <gtest/gtest.h>

#include "restore/hold.h"

namespace plq {
namespace {

ModuleList List(const std::vector<std::pair<std::string, std::string>>& modules) {
  ModuleList list;
  for (const auto& [name, component] : modules) {
    ModuleDescriptor m;
    m.Name = name;
    m.Component = component;
    list.Add(m);
  }
  return list;
}

std::vector<std::string> Names(const ModuleList& list) {
  std::vector<std::string> names;
  for (const ModuleDescriptor& m : list.Modules) names.push_back(m.Name);
  return names;
}

// One selection with its expected outcome. In holds, the first list names the held modules and the
// second those released from a hold; heldAfter is what the first must contain afterwards.
struct HoldCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> applicable;
  std::vector<std::string> fresh;  // after LastUpd
  ModuleHolds holds;
  std::vector<std::string> installs, skipped, superseded, heldAfter;
};

class Holds : public ::testing::TestWithParam<HoldCase> {};

TEST_P(Holds, SelectAsAnAdministratorExpects) {
  const HoldCase& c = GetParam();
  const ModuleList applicable = List(c.applicable);
  ModuleList fresh;
  // fresh is filtered from applicable, so it keeps that order however the case lists its names.
  for (const ModuleDescriptor& m : applicable.Modules)
    if (std::find(c.fresh.begin(), c.fresh.end(), m.Name) != c.fresh.end()) fresh.Add(m);
  // A copy, because SelectWithHolds changes the holds it is given and the test parameter is const.
  ModuleHolds holds = c.holds;
  const HeldSelection s = SelectWithHolds(applicable, fresh, holds);
  EXPECT_EQ(Names(s.modules), c.installs);
  EXPECT_EQ(s.skipped, c.skipped);
  EXPECT_EQ(s.superseded, c.superseded);
  EXPECT_EQ(holds.held, c.heldAfter);
}

// In NewerModuleOfTheComponentLetsGo, module 4 has component "a", which matches "A" ignoring case,
// so 1 is no longer held and installs along with 4, while 2 stays held. In
// ReleasedInstallsBehindLastUpd just 3 is fresh, yet the released 1 installs too and comes first,
// as in applicable; 2 is neither fresh nor held and appears in no list. In
// AHeldNewerOneLetsNothingGo, 2 is the newer module of component A but is held itself, so it does
// not free 1 and both are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Holds,
    ::testing::Values(HoldCase{"NoHolds", {{"1", "A"}, {"2", "B"}}, {"2"}, {}, {"2"}, {}, {}, {}},
                      HoldCase{"HeldAreSkipped",
                               {{"1", "A"}, {"2", "B"}, {"3", "C"}},
                               {"1", "2", "3"},
                               {{"1", "2"}, {}},
                               {"3"},
                               {"1", "2"},
                               {},
                               {"1", "2"}},
                      HoldCase{"NewerModuleOfTheComponentLetsGo",
                               {{"1", "A"}, {"2", "B"}, {"4", "a"}},
                               {"1", "2", "4"},
                               {{"1", "2"}, {}},
                               {"1", "4"},
                               {"2"},
                               {"1"},
                               {"2"}},
                      HoldCase{"ReleasedInstallsBehindLastUpd",
                               {{"1", "A"}, {"2", "B"}, {"3", "C"}},
                               {"3"},
                               {{}, {"1"}},
                               {"1", "3"},
                               {},
                               {},
                               {}},
                      HoldCase{"AHeldNewerOneLetsNothingGo",
                               {{"1", "A"}, {"2", "A"}},
                               {"1", "2"},
                               {{"1", "2"}, {}},
                               {},
                               {"1", "2"},
                               {},
                               {"1", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Splitting trims the spaces, drops the empty part between two commas and keeps the first of
// repeated names, so the four parts here leave two modules. An empty text gives no modules rather
// than one empty name.
TEST(HoldList, SplitsAndJoins) {
  EXPECT_EQ(SplitModules(" 0001, 0002,,0001 "), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(JoinModules({"a", "b"}), "a,b");
  EXPECT_TRUE(SplitModules("").empty());
}

}  // namespace
}  // namespace plq
