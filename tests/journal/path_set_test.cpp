// The journal's set of touched paths: exact membership across its growth and its text blocks.
#include "journal/path_set.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace plq {
namespace {

std::string PathNumber(int i) {
  // Long enough that a few thousand fill a text block; near-equal, so they share hash buckets.
  return "bin/sub" + std::to_string(i % 7) + "/m0001_" + std::to_string(i) + ".dll" +
         std::string(i % 13 == 0 ? 3000 : 0, 'x');
}

TEST(PathSet, HoldsEachPathOnceThroughGrowthAndNewBlocks) {
  PathSet set;
  constexpr int kPaths = 50000;
  for (int i = 0; i < kPaths; ++i) ASSERT_TRUE(set.Insert(PathNumber(i))) << i;
  EXPECT_EQ(set.size(), std::size_t(kPaths));
  for (int i = 0; i < kPaths; ++i) {
    ASSERT_TRUE(set.Contains(PathNumber(i))) << i;
    ASSERT_FALSE(set.Insert(PathNumber(i))) << i;
  }
  EXPECT_EQ(set.size(), std::size_t(kPaths));
  for (const std::string& absent :
       std::initializer_list<std::string>{"", "bin", "bin/sub0/m0001_0.dl", "Bin/sub0/m0001_0.dll",
                                          "bin/sub0/m0001_0.dll/", PathNumber(kPaths)})
    EXPECT_FALSE(set.Contains(absent)) << absent;
  EXPECT_TRUE(set.Insert(""));
  EXPECT_TRUE(set.Contains(""));
}

}  // namespace
}  // namespace plq
