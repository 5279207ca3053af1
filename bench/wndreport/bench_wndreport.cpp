// Speed of one window report of the wizard's path page without a display: collecting the
// window's elements and pictures, building the document with its progress window and saving
// the .docx. The goal is well under a second per report.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include "gui/application.h"
#include "gui/main_form.h"
#include "wizard_fixture.h"
#include "wndreport/wnd_report.h"

namespace {

void BM_WizardReport(benchmark::State& state) {
  plq::test::WizardMachine machine;
  const std::string hr = machine.MakeInstallation("kalvora/HR");
  machine.RegisterInstallation("HR", hr, hr + "db/IBSYS.FDB");
  auto form = machine.OpenWizard();
  if (!form) {
    state.SkipWithError("the wizard did not open");
    return;
  }
  plq::test::Click(form->img12);
  QTemporaryDir out;
  plq::TWndReport& report = *form->WndReport;
  report.AutoSave = true;
  report.WorkDir = out.path();
  report.ShowDocument = [](const QString&) { return true; };
  for (auto _ : state) report.MakeReport(form.get());
  state.counters["bytes"] = double(QFileInfo(out.path() + "/mainForm.docx").size());
}
BENCHMARK(BM_WizardReport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  plq::PlqApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
