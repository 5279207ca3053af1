// Speed of the package operations on update-sized inputs. The extraction benchmark builds a
// 200 MB package of 2 000 files once (in $TMPDIR) and compares ExtractPackage with
// `unzip -o -q` of the same archive; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "packages/catalogue.h"
#include "packages/command_script.h"
#include "packages/extract.h"
#include "packages/text_lines.h"
#include "uilib/log_document.h"
#include "uilib/quiet_run_host.h"
#include "uilib/run_host.h"

namespace fs = std::filesystem;

namespace {

// A folder for the run's files, removed at exit.
const fs::path& WorkFolder() {
  // Made on the first call and shared by the benchmarks after that. mkdtemp writes the final name
  // over the X's in place, so the string must be writable and is turned into a path only
  // afterwards.
  static const fs::path folder = [] {
    std::string tmpl = (fs::temp_directory_path() / "plqbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  // Registered after the path exists, so it runs before the path is destroyed.
  static const bool removedAtExit = std::atexit([] { fs::remove_all(WorkFolder()); }) == 0;
  (void)removedAtExit;
  return folder;
}

void BM_ReadAndSelectCatalogue(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  const fs::path file = WorkFolder() / "update.ini";
  {
    // The enclosing block closes the stream, so the whole catalogue is flushed to the file before
    // the timed loop reads it.
    std::ofstream out(file, std::ios::binary);
    out << "Kalvora frissítések\r\nPLQ frissítő v: 16.1.0.1\r\n\r\n";
    for (int i = 0; i < modules; ++i) {
      char name[16];
      // Seven digits give names of equal length: with 100000 modules they run from 0000000 to
      // 0099999. Each entry is six lines, the last one blank.
      std::snprintf(name, sizeof name, "%07d", i);
      out << "<" << name << ">\r\nmodul:PLQ" << (i % 12) << "\r\ninfo:module " << name
          << "\r\ndate:2016.05.10 10:20:30\r\nsize:" << (100000 + i) << "\r\n\r\n";
    }
  }
  plq::QuietRunHost host;
  const std::vector<std::string> applications = {"Kalvora1", "Kalvora3", "Kalvora7"};
  for (auto _ : state) {
    // Reading the file is inside the loop, so the result covers loading the lines as well as
    // selecting from them.
    plq::CatalogueList lines = plq::ReadAnsiLines(file.string());
    plq::ModuleList list = plq::SelectModules(lines, applications, host);
    benchmark::DoNotOptimize(list.TotalSize);
  }
  state.counters["modules"] = modules;
}
BENCHMARK(BM_ReadAndSelectCatalogue)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RemoveDuplicateCommands(benchmark::State& state) {
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  // A fixed seed gives the same commands in the same order on each run, so results can be
  // compared.
  std::mt19937 random(42);
  plq::CommandList unique;
  // The file number makes each command distinct, while the prefix repeats after 500. For 1000000
  // lines this gives 500000 distinct commands, and the loop below fills the other half with
  // repeats of them.
  for (std::size_t i = 0; i < lines / 2; ++i)
    unique.push_back("m" + std::to_string(i % 500) + ":copy file" + std::to_string(i) +
                     ".dll <q-dox>bin\\sub");
  plq::CommandList input = unique;
  // Needs at least one distinct command, so the argument must be 2 or more; with an empty list,
  // size() - 1 would wrap round to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, unique.size() - 1);
  while (input.size() < lines) input.push_back(unique[pick(random)]);
  // Spreads the repeats through the list; without it they would all lie in the second half, behind
  // every first occurrence.
  std::shuffle(input.begin(), input.end(), random);
  for (auto _ : state) {
    state.PauseTiming();
    // The call works on the list it is given, so each pass needs a fresh copy of the input with
    // its repeats. The copy is made while the clock is paused.
    plq::CommandList commands = input;
    state.ResumeTiming();
    plq::RemoveDuplicateCommands(commands);
    benchmark::DoNotOptimize(commands.size());
  }
}
BENCHMARK(BM_RemoveDuplicateCommands)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The 200 MB package: 2 000 files of 100 KB in 20 folders, text that deflates about 3:1.
const std::string& Package() {
  // Built on the first call. Both extraction benchmarks call this before their loops, so the
  // building is not timed, and either can run alone under a filter.
  static const std::string archive = [] {
    fs::path source = WorkFolder() / "package";
    std::mt19937 random(7);
    const char* words[] = {"kalvora",  "frissítés", "bér",       "adatbázis", "modul",  "csomag",
                           "állomány", "program",   "telepítés", "jelentés",  "0x3F2A", "12345"};
    std::uniform_int_distribution<int> pick(0, 11);
    // One random byte after each word keeps the text from compressing too well. The distribution
    // is over int because the standard does not allow char types there.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int f = 0; f < 2000; ++f) {
      fs::path file =
          source / ("dir" + std::to_string(f % 20)) / ("file" + std::to_string(f) + ".dat");
      fs::create_directories(file.parent_path());
      std::string data;
      data.reserve(102400);
      while (data.size() < 102400) {
        data += words[pick(random)];
        data += static_cast<char>(byte(random));
      }
      // The loop can overshoot by part of a word and its byte. The cut to exactly 102400 matters
      // because the byte rates below are computed from 2000 * 102400 = 204800000 bytes.
      data.resize(102400);
      std::ofstream(file, std::ios::binary) << data;
    }
    std::string zip = (WorkFolder() / "package.mod").string();
    // Changing into the source folder first stores entry names relative to it, such as
    // dir5/file45.dat, instead of full temporary paths.
    std::string command = "cd '" + source.string() + "' && zip -q -r '" + zip + "' .";
    if (std::system(command.c_str()) != 0) std::abort();
    fs::remove_all(source);
    return zip;
  }();
  return archive;
}

// Mean seconds of one extraction, left here by the two benchmarks for main to compare. Zero means
// that the benchmark has not run.
double extractSeconds = 0, unzipSeconds = 0;

void BM_ExtractPackage(benchmark::State& state) {
  const std::string& archive = Package();
  const fs::path target = WorkFolder() / "extract";
  plq::QuietRunHost host;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the target outside the timing makes each pass create all its files instead of
    // overwriting them. Clearing the log stops it from growing from pass to pass.
    fs::remove_all(target);
    host.Log().Clear();
    state.ResumeTiming();
    // Timed by hand as well, because main needs the mean after the benchmark's own state is gone.
    auto start = std::chrono::steady_clock::now();
    plq::ExtractPackage(archive, target.string() + "/", {"*.*"}, host);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  extractSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2000 * 102400);
}
BENCHMARK(BM_ExtractPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnzipCommand(benchmark::State& state) {
  const std::string& archive = Package();
  const fs::path target = WorkFolder() / "unzip";
  // -o stops unzip from asking before it overwrites, and -q keeps listing output out of the time.
  // The measured time includes starting the shell and the process.
  const std::string command = "unzip -o -q '" + archive + "' -d '" + target.string() + "'";
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  unzipSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2000 * 102400);
}
// The work is done in a child process, so this process's CPU time would miss it; real time counts
// it and is used for both ways.
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Stops on a mistyped option before the package is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A filter may have left out either benchmark, and then there is no ratio to print. With 1.2 s
  // against 1.5 s it prints 0.80; below 1 means ExtractPackage was faster.
  if (extractSeconds > 0 && unzipSeconds > 0)
    std::printf("ExtractPackage / unzip -o -q: %.2f\n", extractSeconds / unzipSeconds);
  return 0;
}
