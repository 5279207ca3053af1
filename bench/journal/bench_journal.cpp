// The journal of a big run: a run of 80 000 or 227 000 new files journals them a script
// line (2 000 files) at a time; a run that replaces files saves each original. Prints the
// time and the heap the journal holds per file (what malloc has handed out and not taken
// back, measured with the journal still open, as at a run's commit).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBatch = 2000;

std::size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// The installation and the updater's folder of one run; `files` paths below the
// installation, in four folders, like a big module's templates and libraries.
struct World {
  explicit World(int count, bool existing) {
    for (const char* folder : {"templates", "lib", "help", "bin"})
      fs::create_directories(system + folder);
    fs::create_directories(updater + "updtmp");
    static const char* kFolders[] = {"templates/", "lib/", "help/", "bin/"};
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "m%04d_%05d.tpl", i / kBatch, i % kBatch);
      files.push_back(system + kFolders[(i / kBatch) % 4] + name);
      if (existing) std::ofstream(files.back()) << "original";
    }
  }
  plq::test::TempDir dir;
  std::string system = dir / "kalvora/";
  std::string updater = dir / "plq/";
  std::vector<std::string> files;
};

void Journal(benchmark::State& state, bool existing) {
  const int count = static_cast<int>(state.range(0));
  const World world(count, existing);
  double heap = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    plq::Journal journal(world.system, world.updater, {world.updater + "updtmp/"});
    for (std::size_t start = 0; start < world.files.size(); start += kBatch) {
      const auto first = world.files.begin() + static_cast<std::ptrdiff_t>(start);
      journal.Protect(std::vector<std::string>(
          first, first + std::min<std::ptrdiff_t>(kBatch, world.files.end() - first)));
    }
    heap = static_cast<double>(HeapInUse() - before);
    state.PauseTiming();
    journal.Rollback();
    state.ResumeTiming();
  }
  state.counters["files"] = count;
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["heap_per_file_B"] = heap / count;
  state.counters["per_file_us"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_JournalNewFiles(benchmark::State& state) {
  Journal(state, false);
}
BENCHMARK(BM_JournalNewFiles)
    ->Arg(80000)
    ->Arg(227000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_JournalReplacedFiles(benchmark::State& state) {
  Journal(state, true);
}
BENCHMARK(BM_JournalReplacedFiles)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
