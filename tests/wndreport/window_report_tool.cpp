// The window report of the wizard without a display: the JPEG picture of each page (the
// report's screen capture), the document of the first page as Shift+F10 makes it before any
// other page was shown (page0.docx) and the document of the path page (mainForm.docx).
// scripts/window-report runs this. Usage: plq_window_report OUTDIR [--dialogs]
// (--dialogs: also PNGs of the dialogs)
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include "gui/application.h"

#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "widgets/folder_dialog.h"
#include "wizard_fixture.h"
#include "wndreport/wnd_font_dlg.h"
#include "wndreport/wnd_items.h"
#include "wndreport/wnd_list.h"
#include "wndreport/wnd_prms.h"
#include "wndreport/wnd_prog.h"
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

// The dialog as the screen shows it (where there is a screen), else as it paints itself.
bool Picture(QWidget& dialog, const QString& file) {
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return false;
  QTest::qWait(100);
  QPixmap shot = plq::GrabWindow(&dialog);
  bool ok = shot.save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  dialog.hide();
  return ok;
}

// The dialogs: the settings' three pages, the font dialog, the progress window, the element
// list, the folder browser.
bool DialogPictures(plq::TmainForm& form, const QString& out) {
  bool ok = true;
  plq::TWndPrmForm settings(*form.WndReport);
  for (int page = 0; page < 3; ++page) {
    settings.PageControl->setCurrentIndex(page);
    ok &= Picture(settings, out + QString("/settings%1.png").arg(page));
  }
  plq::TWndFontDlg font(form.WndReport->Fonts[plq::FormTitleFont]);
  ok &= Picture(font, out + "/font.png");
  plq::TwndPrbForm progress;
  progress.SetMax(8);
  progress.SetPosition(1);
  progress.SetFunc("Insert TabSheets...");
  ok &= Picture(progress, out + "/progress.png");
  plq::TwndLstForm list;
  // Shift+F12 with the focus in the installation folder's field.
  for (QWidget* w : plq::ElementListControls(form.edSelPath->Box())) list.AddControl(w);
  list.ControlList->setCurrentRow(0);
  ok &= Picture(list, out + "/elements.png");
  plq::FolderDialog folders(nullptr, "Munkakönyvtár kiválasztása", out);
  folders.setDirectory(QFileInfo(out).absolutePath());
  ok &= Picture(folders, out + "/folders.png");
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

  // Shift+F10 as a user presses it on the first page: the page control's other pages have
  // never been shown yet.
  QTest::keyClick(form.get(), Qt::Key_F10, Qt::ShiftModifier);
  QFile::remove(out + "/page0.docx");
  bool ok = QFile::rename(out + "/mainForm.docx", out + "/page0.docx");
  std::printf("%s %s\n", ok ? "renamed to" : "FAILED", qPrintable(out + "/page0.docx"));
  ok &= Capture(*form, out, "page0");
  plq::test::Click(form->img12);
  ok &= Capture(*form, out, "page1");
  plq::test::Click(form->btnProxy);
  ok &= Capture(*form, out, "proxy");
  plq::test::Click(form->optBack);
  QTest::qWait(100);  // the screen shows the path page again before it is taken
  report.ReportType = plq::WindowReport;
  report.MakeReport(form.get());
  ok &= QFile::exists(out + "/mainForm.docx");
  if (argc > 2 && QString(argv[2]) == "--dialogs") ok &= DialogPictures(*form, out);
  return ok ? 0 : 1;
}
