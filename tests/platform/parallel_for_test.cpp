#include "platform/parallel_for.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plq {
namespace {

TEST(CoresOfQuota, ReadsCgroupCpuMax) {
  const struct {
    const char* text;
    unsigned cores;
  } cases[] = {{"max 100000", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
               {"100000 0", 0},   {"-5 100000", 0},       {"12x 100000", 0},    {"", 0},
               {"300000", 0}};
  for (const auto& c : cases) EXPECT_EQ(CoresOfQuota(c.text), c.cores) << c.text;
}

TEST(UsableCores, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_GE(UsableCores(), 1u);
  EXPECT_LE(UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCores(), 1u);
  sched_setaffinity(0, sizeof all, &all);
}

TEST(ParallelFor, CallsEveryIndexOnce) {
  for (unsigned workers : {0u, 1u, 8u}) {
    std::vector<std::atomic<int>> calls(1000);
    ParallelFor(calls.size(), workers, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i], 1) << i << " " << workers;
  }
  ParallelFor(0, 8, [](std::size_t) { FAIL(); });
}

TEST(ParallelFor, RethrowsTheLowestFailureAndStartsNothingAfterIt) {
  std::atomic<std::size_t> started{0};
  try {
    ParallelFor(100000, 8, [&](std::size_t i) {
      ++started;
      if (i == 700) throw std::runtime_error("700");
      // Later calls take a while, so that running them all would need seconds, not the
      // moment a busy machine may hold back the thread that threw.
      if (i > 700) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (i == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::runtime_error("3");
      }
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "3");
  }
  EXPECT_LT(started.load(), 100000u);
}

}  // namespace
}  // namespace plq
