// The log screen: each append adds a block, scrolls and processes events once. The cost
// per line must stay flat however long the log grows (a large update writes tens of
// thousands of lines).
#include <benchmark/benchmark.h>

#include <string>

#include "gui/vz_screen.h"

namespace {

void BM_ScreenAppend(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    plq::TvzScreen screen;
    screen.resize(486, 200);
    screen.ApplyStyle(plq::ScreenStyle::Log);
    screen.show();
    for (int i = 0; i < lines; ++i) screen.AddInf(" - kalvora/modul" + std::to_string(i) + ".dll");
  }
  state.SetComplexityN(lines);
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ScreenAppend)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 15)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
