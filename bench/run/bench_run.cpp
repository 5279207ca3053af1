// A whole unattended update against the plain tools doing the same work, for two sources:
//   stored    40 stored packages of 250 incompressible files (100 KB each at 1 GB)
//   deflated  40 deflated packages of 2 000 files from 1 KB to 20 MB, about 3x compressible,
//             copied into four folders of the installation
// Four ways install each source from the same local HTTP server into emptied target folders,
// best of three rounds after `sync`:
//   plq       plq --unattended --internet --clear-history (download, check, unpack, back up,
//             install)
//   pipeline  curl -s -o, unzip -o -q into a staging folder, cp into the target folders
//   floor     curl -s -o, then unzip -o -q straight into the target folders: each byte written
//             once where it belongs, which no updater with a package cache can beat
//   parallel_floor  the floor's downloads, then its unzips as many at a time as the process
//             may use cores
// The server ignores Range, as many plain servers do (PLQ_BENCH_RUN_RANGES=1: it serves them).
// Last, plq_signed: plq once more over the same source signed. After every round the
// installation must hold every file and byte of the source. Reported: the times, the ratios
// of the best rounds (plq_over_parallel_floor, plq_over_floor, plq_over_pipeline,
// signed_over_unsigned), and plq's peak resident memory. Goals:
//   deflated  plq <= 0.9x the parallel floor (and <= 1.15x the floor, <= 0.5x the pipeline)
//   stored    plq <= 0.40x the pipeline
//   both      signed <= 1.05x unsigned; peak resident memory under 64 MB
//
//   bench_run [--benchmark_filter=deflated]   PLQ_BENCH_RUN_MB=1024 sets the unpacked size,
//   PLQ_BENCH_RUN_FILES=5675 the deflated source's files per package (227 000 in all)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>

#include "world.h"

namespace {

using plq::bench::World;

struct Best {
  double plq = 0, pipeline = 0, floor = 0, parallelFloor = 0, plqSigned = 0;
  long peakKb = 0;
};

// One source at a time lives on the disk: asking for another kind removes the last one.
World& Current(const std::string& kind, std::unique_ptr<World> (*make)()) {
  static std::string currentKind;
  static std::unique_ptr<World> current;
  if (kind != currentKind) {
    current.reset();
    currentKind.clear();
    const auto start = std::chrono::steady_clock::now();
    current = make();
    currentKind = kind;
    std::fprintf(stderr, "%s source made in %.1f s: %.0f MB in %lld files, %.0f MB packed\n",
                 kind.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 double(current->unpackedBytes()) / (1 << 20), (long long)current->files(),
                 double(current->packageBytes()) / (1 << 20));
  }
  return *current;
}

// A failed round ends the whole program with a failure status; leaving by exit removes the
// current source and stops its server.
[[noreturn]] void Fail(const std::exception& e) {
  std::fprintf(stderr, "bench_run: %s\n", e.what());
  std::exit(1);
}

// Times one round. The previous round's writes are flushed first so that no way pays for
// another's.
void Round(benchmark::State& state, double& best, const std::function<void()>& run) {
  plq::bench::Shell("sync");
  const auto start = std::chrono::steady_clock::now();
  run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(s);
  best = best > 0 ? std::min(best, s) : s;
}

void Register(const std::string& kind, std::unique_ptr<World> (*make)()) {
  static std::map<std::string, Best> bests;
  Best& best = bests[kind];
  // The disk makes single rounds vary by a quarter; the ratios compare the best of three.
  auto timed = [&](const std::string& way, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark((kind + "/" + way).c_str(),
                                 [body = std::move(body)](benchmark::State& state) {
                                   try {
                                     body(state);
                                   } catch (const std::exception& e) {
                                     Fail(e);
                                   }
                                 })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kSecond);
  };
  timed("plq", [=, &best](benchmark::State& state) {
    World& w = Current(kind, make);
    for (auto _ : state) {
      // Every round downloads and installs everything again into emptied folders, as the
      // other ways do.
      w.ClearTargets();
      Round(state, best.plq, [&] { best.peakKb = std::max(best.peakKb, w.RunPlq()); });
      w.CheckPlq();
    }
    state.counters["MB"] = double(w.unpackedBytes()) / (1 << 20);
    state.counters["package_MB"] = double(w.packageBytes()) / (1 << 20);
    state.counters["files"] = double(w.files());
    state.counters["peak_rss_MB"] = double(best.peakKb) / 1024;
  });
  // The plain tools' ways, each into its own folders.
  const struct {
    const char* name;
    double Best::*best;
    void (World::*run)() const;
    void (World::*check)() const;
  } ways[] = {
      {"pipeline", &Best::pipeline, &World::RunPipeline, &World::CheckPipeline},
      {"floor", &Best::floor, &World::RunFloor, &World::CheckFloor},
      {"parallel_floor", &Best::parallelFloor, &World::RunParallelFloor,
       &World::CheckParallelFloor},
  };
  for (const auto& way : ways)
    timed(way.name, [=, &best](benchmark::State& state) {
      World& w = Current(kind, make);
      for (auto _ : state) {
        w.ClearTargets();
        Round(state, best.*way.best, [&] { (w.*way.run)(); });
        (w.*way.check)();
      }
    });
  // Last: the same source signed, which the updater then requires.
  timed("plq_signed", [=, &best](benchmark::State& state) {
    World& w = Current(kind, make);
    w.Sign();
    for (auto _ : state) {
      w.ClearTargets();
      Round(state, best.plqSigned, [&] { best.peakKb = std::max(best.peakKb, w.RunPlq()); });
      w.CheckPlq();
    }
  });
  benchmark::RegisterBenchmark((kind + "/ratio").c_str(), [&best](benchmark::State& state) {
    for (auto _ : state) {
    }
    auto ratio = [&](double baseline) { return baseline > 0 ? best.plq / baseline : 0; };
    state.counters["plq_over_floor"] = ratio(best.floor);
    state.counters["plq_over_pipeline"] = ratio(best.pipeline);
    state.counters["plq_over_parallel_floor"] = ratio(best.parallelFloor);
    state.counters["signed_over_unsigned"] = best.plq > 0 ? best.plqSigned / best.plq : 0;
    state.counters["plq_peak_rss_MB"] = double(best.peakKb) / 1024;
    // The best rounds behind the ratios; the times above are the means of three.
    state.counters["plq_best_s"] = best.plq;
    state.counters["pipeline_best_s"] = best.pipeline;
    state.counters["floor_best_s"] = best.floor;
    state.counters["parallel_floor_best_s"] = best.parallelFloor;
    state.counters["plq_signed_best_s"] = best.plqSigned;
  })->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register("stored", plq::bench::MakeStoredWorld);
  Register("deflated", plq::bench::MakeDeflatedWorld);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
