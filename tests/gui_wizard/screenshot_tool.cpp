// Pictures of the wizard's pages 0, 1, the proxy sheet and 2, for looking at the window
// (scripts/screenshots runs this under Xvfb). Usage: plq_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "gui/application.h"
#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "platform/format_text.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "uilib/string_table.h"
#include "wizard_fixture.h"

namespace {

bool Save(QWidget& window, const QString& file) {
  QTest::qWait(200);  // let the window paint
  // The screen's pixels where a display exists (true rendering), else the widget's own.
  const QRect frame = window.frameGeometry();
  QPixmap shot =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (shot.isNull() || QGuiApplication::platformName() == "offscreen") shot = window.grab();
  bool ok = shot.save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  plq::PlqApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: plq_screenshots OUTDIR\n");
    return 2;
  }
  const QString out = argv[1];
  QDir().mkpath(out);
  plq::test::WizardMachine machine;
  const std::string hr = machine.MakeInstallation("kalvora/HR");
  machine.RegisterInstallation("HR", hr, hr + "db/IBSYS.FDB");
  auto form = machine.OpenWizard();
  if (!form) return 1;
  form->move(0, 0);
  // A sample of every kind of log line, to show the log screen's fonts (no real run here).
  form->runUpdate = [&](plq::RunHost& host, const plq::WizardState& state, plq::SharedSettings&) {
    plq::LogDocument& log = host.Log();
    log.AddHead("Kalvora " + form->TitleText());
    log.AddInf("Művelet kezdete:2026.12.15. 9:07:03");
    log.AddInf(std::string(72, '-'), true);
    log.AddInf("Telepítési információk", true);
    log.AddDef(" - rendszer neve: Kalvora HR");
    log.AddDef(" - rendszermappa: " + state.selPath);
    log.AddDef(" - adatbázis: localhost:" + state.selPath +
               "adatok/2026/bérszámfejtés/központi/ibsys_kalvora_hr_archivum.fdb");
    log.AddDef("");
    log.AddErr("");
    log.AddErr("Képernyőkép: mintasorok, nem valódi frissítés", true);
    // The closing line with its line break (64156): two lines of one paragraph.
    log.AddInf("");
    log.AddInf(
        plq::Fmt(plq::LoadStr(64156), machine.UpdaterFolder() + "updlog/update(2026.12.15.).rtf"));
  };
  bool ok = Save(*form, out + "/page0.png");
  plq::test::Click(form->img12);
  ok &= Save(*form, out + "/page1.png");
  // The folder browser of "…", pictured while it is open, then closed unanswered.
  QTimer::singleShot(0, [&] {
    QTest::qWait(300);
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      ok &= Save(*dialog, out + "/folders.png");
      dialog->close();
    }
  });
  form->edSelPath->BrowseForFolder();
  plq::test::Click(form->btnProxy);
  ok &= Save(*form, out + "/proxy.png");
  plq::test::Click(form->img12);
  ok &= Save(*form, out + "/page2.png");
  return ok ? 0 : 1;
}
