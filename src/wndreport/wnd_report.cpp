#include "wndreport/wnd_report.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "platform/format_text.h"
#include "widgets/vq_dlg_box.h"
#include "wndreport/document_viewer.h"
#include "wndreport/texts.h"
#include "wndreport/wnd_document.h"
#include "wndreport/wnd_items.h"
#include "wndreport/wnd_list.h"
#include "wndreport/wnd_prms.h"

namespace plq {

namespace {

TWndReport* activeReport = nullptr;
bool reportBusy = false;

// The program-wide keyboard filter: sees every key press before the focused window does.
class ShortCutFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt delivers a key press to the native window object first and then to the widget, and an
    // application filter sees both. Taking widgets alone keeps one key press from running its
    // action twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int value = ShortCutValue(key->key(), key->modifiers());
    return value != 0 && TWndReport::HandleShortCut(value);
  }
};

ShortCutFilter* shortCutFilter = nullptr;

void InstallFilter() {
  if (shortCutFilter || !qApp) return;
  shortCutFilter = new ShortCutFilter;
  qApp->installEventFilter(shortCutFilter);
}

void RemoveFilter() {
  delete shortCutFilter;  // a deleted filter leaves the application's list
  shortCutFilter = nullptr;
}

// Busy flag and hourglass for the time of one action, restored however it ends.
class BusyScope {
 public:
  // The flag is set and later cleared, not put back to its former value, so scopes must not nest;
  // the callers test reportBusy before they create one.
  explicit BusyScope(bool cursor) : cursor_(cursor) {
    reportBusy = true;
    if (cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyScope() {
    reportBusy = false;
    RestoreCursor();
  }
  // The normal cursor again, before a message box the user has to answer.
  void RestoreCursor() {
    // Override cursors form a stack. Clearing cursor_ keeps the destructor from popping a second
    // entry after an early call.
    if (cursor_) QApplication::restoreOverrideCursor();
    cursor_ = false;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool cursor_;
};

// Runs in the base class initialiser, before the new component is a child of the owner; in the
// constructor's body the search would find the new component itself. A null owner fails the cast
// and is refused too.
QObject* CheckedOwner(QObject* owner) {
  auto* form = qobject_cast<QWidget*>(owner);
  if (!form || !form->isWindow()) throw EWndReport("TWndReport.Owner needs to be a TForm");
  if (form->findChild<TWndReport*>(QString(), Qt::FindDirectChildrenOnly))
    throw EWndReport(QString("%1: Only one instance of TWndReport allowed")
                         .arg(form->objectName())
                         .toStdString());
  return owner;
}

void SaveJpeg(const QPixmap& picture, const QString& file) {
  // Written whole or not at all.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "JPG") || !out.commit())
    throw EWndReport(("A kép nem menthető: " + file).toStdString());
}

}  // namespace

TWndReport::TWndReport(QObject* owner) : QObject(CheckedOwner(owner)) {
  setObjectName("WndReport");
  DocInfo.author = DefaultAuthor;
  DocInfo.keywords = "qDox";
  DocInfo.comments = "Window Report v2.0";
  WorkDir = QCoreApplication::applicationDirPath() + "/WndDoc";
  ShowDocument = ShowDocumentFile;
  activeReport = this;
}

TWndReport::~TWndReport() {
  RemoveFilter();
  activeReport = nullptr;
}

void TWndReport::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active)
    InstallFilter();
  else
    RemoveFilter();
}

QWidget* TWndReport::Form() const {
  // The cast relies on CheckedOwner having admitted nothing but a window as parent, so the
  // component must not be moved to another kind of parent.
  return static_cast<QWidget*>(parent());
}

TWndReport* TWndReport::ActiveReport() {
  return activeReport;
}

bool TWndReport::ReportBusy() {
  return reportBusy;
}

bool TWndReport::HandleShortCut(int value) {
  TWndReport* report = activeReport;
  if (!report) return false;
  // The index of the match is the case number in the switch below. When two shortcuts share a
  // value, the earlier entry wins.
  const int order[] = {TShortList::PrmsShortCut(), TShortList::MainShortCut(),
                       TShortList::FormShortCut(), TShortList::WndShortCut()};
  int match = 0;
  while (match < 4 && order[match] != value) ++match;
  if (match == 4) return false;
  if (reportBusy) return true;  // swallowed: one action at a time
  switch (match) {
    case 0:
      report->ShowSettings();
      break;
    case 1:
      report->MakeReport(report->Form());
      break;
    case 2: {
      QWidget* active = QApplication::activeWindow();
      // Nothing was done, so the key goes on to the focused widget.
      if (!active) return false;
      report->MakeReport(active);
      break;
    }
    default: {
      QWidget* focus = QApplication::focusWidget();
      if (!focus) return false;  // the focus is in no window of ours
      report->ShowElementList(focus);
      break;
    }
  }
  return true;
}

void TWndReport::ShowSettings() {
  if (reportBusy) return;
  BusyScope busy(false);
  TWndPrmForm dialog(*this, Form());
  dialog.exec();
}

void TWndReport::ShowElementList(QWidget* control) {
  if (reportBusy) return;
  BusyScope busy(false);
  TwndLstForm dialog(Form());
  for (QWidget* w : ElementListControls(control)) dialog.AddControl(w);
  dialog.exec();
}

QString TWndReport::DocumentFile() const {
  // MakeReport has already created WorkDir, so the cache folder is the one left to create below.
  if (AutoSave) return WorkDir + "/" + docName_ + ".docx";
  // Not kept by the program, yet the viewer opens it after the report has ended: one folder
  // of the user's cache, reused by every report, rather than a new temporary one each time.
  const QString dir = ViewFolder();
  if (!QDir().mkpath(dir))
    throw EWndReport(("A dokumentum mappája nem hozható létre: " + dir).toStdString());
  return dir + "/" + docName_ + ".docx";
}

QString TWndReport::ViewFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/plq/WndDoc";
}

void TWndReport::MakeReport(QWidget* form) {
  if (reportBusy || !form || form->isMinimized()) return;
  if (AutoSave && WorkDir.trimmed().isEmpty()) throw EWndReport(kNoWorkDir);
  if (AutoSave && !QDir().mkpath(WorkDir))
    throw EWndReport(("A munkakönyvtár nem hozható létre: " + WorkDir).toStdString());
  BusyScope busy(true);
  docName_ = MakeDocName(form, FileNameType);
  // A window without a name is named by its class, as the element list shows it.
  if (docName_.isEmpty()) docName_ = ControlClassName(form);
  TWndItems items;
  if (ReportType == ScreenCapture) {
    items.Collect(form, TRepItems().set(riScreenShot));
    QApplication::clipboard()->setPixmap(items.Screenshot);
    if (AutoSave) SaveJpeg(items.Screenshot, WorkDir + "/" + docName_ + ".jpg");
    return;
  }
  items.Collect(form, IncludeItems);
  const QString file = DocumentFile();
  BuildWindowDocument(*this, items, file);
  lastDocument_ = file;
  if (!ShowDocument || !ShowDocument(file)) {
    // The document is there; only showing it failed ("Word is not available." would claim
    // that nothing had happened).
    busy.RestoreCursor();
    DlgBoxEx(dkWarning, daCenter, Fmt(texts::kDocumentNotShown, file.toStdString()),
             texts::kDocumentViewers, {mrOk}, mrOk, false);
  }
}

void ConfigureUpdaterReport(TWndReport& report, const QString& author) {
  report.DocInfo.author = author.toStdString();
  report.DocInfo.keywords = "qDox";
  report.DocInfo.comments = "Window Report v2.0";
  // The setters are static: the shortcut values belong to the program, not to this component.
  TShortList::SetPrmsShortCut(kShiftFlag + 0x78);
  TShortList::SetMainShortCut(kShiftFlag + 0x79);
  TShortList::SetFormShortCut(kShiftFlag + 0x7A);
  TShortList::SetWndShortCut(kShiftFlag + 0x7B);
  report.IncludeItems = AllRepItems();
  report.Fonts.SetUpdaterFormValues();
  report.SetActive(true);
}

}  // namespace plq
