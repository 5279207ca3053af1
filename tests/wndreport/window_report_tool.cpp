// The window report of the wizard without a display: the JPEG picture of each page (the
// report's screen capture) and the document of the path page. scripts/window-report runs
// this. Usage: plq_window_report OUTDIR
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

#include <QLabel>
#include <QPushButton>
#include "gui/application.h"

#include "gui/main_form.h"
#include "wizard_fixture.h"
#include "wndreport/wnd_report.h"

namespace {

// The capture is named after the window; each page's picture is renamed after its page.
bool Capture(plq::TmainForm& form, const QString& out, const QString& page) {
  QTest::qWait(100);  // let the page paint
  plq::TWndReport& report = *form.WndReport;
  report.ReportType = plq::ScreenCapture;
  report.MakeReport(&form);
  const QString file = out + "/" + page + ".jpg";
  QFile::remove(file);
  bool ok = QFile::rename(out + "/" + report.DocName() + ".jpg", file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  plq::PlqApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: plq_window_report OUTDIR\n");
    return 2;
  }
  const QString out = QDir(argv[1]).absolutePath();
  plq::test::WizardMachine machine;
  const std::string hr = machine.MakeInstallation("kalvora/HR");
  machine.RegisterInstallation("HR", hr, hr + "db/IBSYS.FDB");
  auto form = machine.OpenWizard();
  if (!form) return 1;
  plq::TWndReport& report = *form->WndReport;
  report.AutoSave = true;
  report.WorkDir = out;
  report.Notes = QStringList{"A frissítő varázsló ablaka.", "Shift+F9: a riport beállításai."};
  report.Links = QStringList{"Kalvora HR telepítési útmutató"};
  report.ShowDocument = [](const QString& file) {
    std::printf("wrote %s\n", qPrintable(file));
    return true;
  };

  bool ok = Capture(*form, out, "page0");
  plq::test::Click(form->img12);
  ok &= Capture(*form, out, "page1");
  plq::test::Click(form->btnProxy);
  ok &= Capture(*form, out, "proxy");
  plq::test::Click(form->optBack);
  report.ReportType = plq::WindowReport;
  report.MakeReport(form.get());
  ok &= QFile::exists(out + "/mainForm.docx");
  return ok ? 0 : 1;
}
