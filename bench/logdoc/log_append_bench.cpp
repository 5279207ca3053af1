// The log document: appends and saving as RTF. Run with --benchmark_filter=... as usual;
// the reported complexity should be O(N) (constant cost per line).
#include <benchmark/benchmark.h>

#include <string>

#include "uilib/log_document.h"
#include "uilib/rtf_reader.h"

#ifdef PLQ_BENCH_SCREEN
#include <QApplication>
#endif

namespace {

void FillLog(plq::LogDocument& doc, int lines) {
  for (int i = 0; i < lines; ++i) {
    if (i % 100 == 0)
      doc.AddErr("Hiba! Sikertelen letöltés! (" + std::to_string(i) + ")", true);
    else
      doc.AddInf(" - kalvora/modul" + std::to_string(i) + ".dll: kibontva");
  }
}

void BM_LogDocumentAppend(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new document for each pass keeps the appends starting from an empty log; building and
    // destroying it are part of the measured time.
    plq::LogDocument doc;
    FillLog(doc, lines);
    benchmark::DoNotOptimize(doc.Paragraphs().size());
  }
  state.SetComplexityN(lines);
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LogDocumentAppend)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void BM_LogToRtf(benchmark::State& state) {
  plq::LogDocument doc;
  // Filling happens before the timed loop, so only the conversion to RTF is measured.
  FillLog(doc, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(doc.ToRtf());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LogToRtf)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void BM_RtfRead(benchmark::State& state) {
  plq::LogDocument doc;
  FillLog(doc, static_cast<int>(state.range(0)));
  // The text is made once and read again in each pass. N below is the number of log lines, not the
  // bytes of RTF.
  const std::string rtf = doc.ToRtf();
  for (auto _ : state) benchmark::DoNotOptimize(plq::ReadRtf(rtf));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RtfRead)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace

int main(int argc, char** argv) {
#ifdef PLQ_BENCH_SCREEN
  // The screen's benchmark needs an application; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives until main returns, because widgets need an application while the benchmarks run. It
  // takes argc by reference and removes the options Qt knows before the benchmark library parses
  // the rest.
  QApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
