#include "wndreport/wnd_prms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "widgets/folder_dialog.h"
#include "widgets/vq_dlg_box.h"
#include "wndreport/wnd_font_dlg.h"
#include "wndreport/wnd_report.h"

namespace plq {

namespace {

// A positive width gives a fixed box 16 pixels high, whatever the text needs; with the default 0
// the label takes the size of its text.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int width = 0) {
  auto* label = new QLabel(text, parent);
  if (width > 0)
    label->setGeometry(x, y, width, 16);
  else {
    label->adjustSize();
    label->move(x, y);
  }
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, width, 21);
  return edit;
}

// One hook serves the whole process and stays set until SetDialogHook replaces it, so a test that
// sets it must clear it again.
std::function<void(QDialog&)> g_dialogHook;

// Runs a modal dialog of the form; a test's hook gets it once it is up.
int RunModal(QDialog& dialog) {
  // The timer has to be set before exec(), which blocks: it fires from the event loop that exec()
  // starts. With the dialog as its context, the call is dropped if the dialog is destroyed first.
  if (g_dialogHook) QTimer::singleShot(0, &dialog, [&dialog] { g_dialogHook(dialog); });
  return dialog.exec();
}

// The label doubles as storage for the font, which btnOkClick reads back from it. The colour goes
// into the palette for display, and callers keep their own copy in fontColors.
void ShowFont(QLabel* label, const TRepFont& font) {
  label->setFont(font.font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, font.color);
  label->setPalette(pal);
}

}  // namespace

TWndPrmForm::TWndPrmForm(TWndReport& report, QWidget* parent) : QDialog(parent), report_(report) {
  setObjectName("WndPrmForm");
  setWindowTitle("Report beállítások");
  setFixedSize(296, 432);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->setDocumentMode(true);  // flat tab buttons
  PageControl->setGeometry(4, 4, 288, 376);
  CreateGeneralPage();
  CreateDocumentPage();
  CreateSpecialPage();

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(4, 388, 288, 2);
  btnOk = new QPushButton("&Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(128, 398, 75, 25);
  btnOk->setDefault(true);
  btnCancel = new QPushButton("&Mégsem", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(212, 398, 75, 25);
  connect(btnOk, &QPushButton::clicked, this, &TWndPrmForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cbAutoSave, &QCheckBox::toggled, this, &TWndPrmForm::cbAutoSaveClick);
  connect(btSelectDir, &QToolButton::clicked, this, &TWndPrmForm::btSelectDirClick);
  // Centres the dialog on the primary screen: at 1920x1080 from the origin the centres are (959,
  // 539) and (147, 215), so it moves to (812, 324).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  FormCreate();
}

void TWndPrmForm::CreateGeneralPage() {
  auto* page = new QWidget;
  page->setObjectName("tsGeneral");
  PageControl->addTab(page, "Általános");
  Label(page, "Riport típusa:", 8, 8);
  cbRepType = new QComboBox(page);
  cbRepType->setObjectName("cbRepType");
  cbRepType->addItems({"Screen Capture", "Word Dokument"});
  cbRepType->setGeometry(8, 26, 268, 22);
  cbAutoSave = new QCheckBox("Automatikus mentés állományba", page);
  cbAutoSave->setObjectName("cbAutoSave");
  cbAutoSave->setGeometry(8, 54, 268, 20);

  auto* files = new QGroupBox(page);
  files->setGeometry(8, 76, 268, 92);
  Label(files, "Munkakönvtár:", 8, 6);
  edWorkDir = Edit(files, "edWorkDir", 8, 22, 224);
  btSelectDir = new QToolButton(files);
  btSelectDir->setObjectName("btSelectDir");
  btSelectDir->setText("...");
  btSelectDir->setGeometry(236, 22, 24, 21);
  Label(files, "Export Fájlnév típusa:", 8, 46);
  cbFileName = new QComboBox(files);
  cbFileName->setObjectName("cbFileName");
  cbFileName->addItems({"Az ablak neve (FormName)", "Az ablak címe (Title)", "Az ablak helpkódja"});
  cbFileName->setGeometry(8, 62, 252, 22);

  auto* content = new QGroupBox("A riport tartalma:", page);
  content->setGeometry(8, 172, 268, 176);
  static const char* const kNames[] = {"cbImage",  "cbSheets",  "cbMenus", "cbPopUp", "cbTools",
                                       "cbSpeeds", "cbButtons", "cbNotes", "cbLinks"};
  static const char* const kCaptions[] = {"Ablakkép",    "Register lapok", "Menütérkép",
                                          "PopUp menűk", "Eszközsor",      "Gyorsbillentyűk",
                                          "Nyomókombok", "Megjegyzések",   "Lásd még"};
  for (int i = 0; i < 9; ++i) {
    cbItems[i] = new QCheckBox(QString::fromUtf8(kCaptions[i]), content);
    cbItems[i]->setObjectName(kNames[i]);
    // One column, top to bottom in the items' order.
    cbItems[i]->setGeometry(10, 20 + i * 17, 248, 17);
  }
}

void TWndPrmForm::CreateDocumentPage() {
  auto* page = new QWidget;
  page->setObjectName("tsDocument");
  PageControl->addTab(page, "Dokumentum");
  auto* group = new QGroupBox("Dokumentum:", page);
  group->setGeometry(8, 8, 268, 250);
  // Holds the address of each member pointer, so that one loop can both create the edits and
  // assign the members.
  struct Field {
    const char* caption;
    const char* name;
    QLineEdit** edit;
  } const fields[] = {{"Cím:", "edTitle", &edTitle},
                      {"Tárgy:", "edSubject", &edSubject},
                      {"Szerző:", "edAuthor", &edAuthor},
                      {"Felelős:", "edManager", &edManager},
                      {"Kulcsszavak:", "edKeywords", &edKeywords},
                      {"Megjegyzés:", "edComments", &edComments}};
  int y = 24;
  for (const Field& f : fields) {
    Label(group, QString::fromUtf8(f.caption), 10, y + 3, 80);
    *f.edit = Edit(group, f.name, 92, y, 166);
    y += 36;
  }
}

void TWndPrmForm::CreateSpecialPage() {
  auto* page = new QWidget;
  page->setObjectName("tsSpecial");
  PageControl->addTab(page, "Speciális");
  auto* group = new QGroupBox("Betűtípusok:", page);
  group->setGeometry(8, 8, 268, 336);
  // The index is the FontRole, shared by lbFonts, fontColors and the report's Fonts.
  for (int i = 0; i < FontCount; ++i) {
    const QString caption = FontRoleCaption(FontRole(i));
    auto* label = Label(group, caption, 10, 20 + i * 21, 248);
    label->setFixedHeight(20);
    // The object name comes from the caption, with one spelling replaced; the text on screen keeps
    // the caption as it is. Changing a caption therefore changes the name by which the label can
    // be found.
    label->setObjectName("lb" + QString(caption).replace("Descrtiption", "Description"));
    // QLabel has no double-click signal, so the form watches the label's events in eventFilter.
    label->installEventFilter(this);
    lbFonts[i] = label;
  }
}

void TWndPrmForm::FormCreate() {
  PageControl->setCurrentIndex(0);
  cbRepType->setCurrentIndex(report_.ReportType);
  cbAutoSave->setChecked(report_.AutoSave);
  // Without automatic saving the folder and the name kind are left blank.
  cbFileName->setCurrentIndex(-1);
  if (report_.AutoSave) {
    edWorkDir->setText(report_.WorkDir);
    cbFileName->setCurrentIndex(report_.FileNameType);
  }
  // toggled is emitted only on a change. A new box is unchecked, so setChecked(false) emits
  // nothing, and without this call the folder fields would stay enabled.
  cbAutoSaveClick();
  for (int i = 0; i < 9; ++i) cbItems[i]->setChecked(report_.IncludeItems[i]);
  const DocInfo& info = report_.DocInfo;
  edTitle->setText(QString::fromStdString(info.title));
  edSubject->setText(QString::fromStdString(info.subject));
  edAuthor->setText(QString::fromStdString(info.author));
  edManager->setText(QString::fromStdString(info.manager));
  edKeywords->setText(QString::fromStdString(info.keywords));
  edComments->setText(QString::fromStdString(info.comments));
  for (int i = 0; i < FontCount; ++i) {
    ShowFont(lbFonts[i], report_.Fonts[FontRole(i)]);
    fontColors[i] = report_.Fonts[FontRole(i)].color;
  }
}

// Changes the enabled state but not the contents, so a folder typed in survives switching the box
// off and on again while the dialog is open.
void TWndPrmForm::cbAutoSaveClick() {
  const bool on = cbAutoSave->isChecked();
  edWorkDir->setEnabled(on);
  btSelectDir->setEnabled(on);
  cbFileName->setEnabled(on);
}

void TWndPrmForm::SetDialogHook(std::function<void(QDialog&)> hook) {
  g_dialogHook = std::move(hook);
}

void TWndPrmForm::btSelectDirClick() {
  const QString current = edWorkDir->text();
  const QString start = !current.isEmpty() && QDir(current).exists() ? current : QDir::rootPath();
  FolderDialog dialog(this, "Munkakönyvtár kiválasztása", start);
  if (RunModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edWorkDir->setText(dialog.selectedFiles().first());
}

void TWndPrmForm::FontClick(QLabel* label) {
  // A label that is not in lbFonts gives the end position, which equals FontCount, and is ignored
  // before it can index fontColors.
  const auto role = std::find(lbFonts.begin(), lbFonts.end(), label) - lbFonts.begin();
  if (role >= FontCount) return;
  // Starts from the label and fontColors, not from the report, so a second double-click continues
  // from a choice not yet stored.
  TWndFontDlg dialog({label->font(), fontColors[role]}, this);
  if (RunModal(dialog) != QDialog::Accepted) return;
  const TRepFont chosen = dialog.Chosen();
  ShowFont(label, chosen);
  fontColors[role] = chosen.color;
}

bool TWndPrmForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (auto* label = qobject_cast<QLabel*>(watched)) {
      FontClick(label);
      // Returning true ends the event here; other events go on to the base class.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TWndPrmForm::btnOkClick() {
  // Automatic saving needs a folder to save in.
  if (cbAutoSave->isChecked() && edWorkDir->text().trimmed().isEmpty()) {
    ErrorMsg(kNoWorkDir);
    edWorkDir->setFocus();
    return;
  }
  report_.ReportType = cbRepType->currentIndex() == ScreenCapture ? ScreenCapture : WindowReport;
  report_.AutoSave = cbAutoSave->isChecked();
  if (report_.AutoSave) {
    report_.WorkDir = edWorkDir->text();
    // The row is -1 when the dialog opened without automatic saving and no name kind was picked
    // since; that falls back to WindowName.
    const int kind = cbFileName->currentIndex();
    report_.FileNameType =
        kind == WindowTitle || kind == WindowHelpCode ? TNameType(kind) : WindowName;
  } else {
    report_.WorkDir.clear();
    report_.FileNameType = WindowName;
  }
  for (int i = 0; i < 9; ++i) report_.IncludeItems[i] = cbItems[i]->isChecked();
  // The values go in by position, so their order must follow the members of DocInfo.
  report_.DocInfo = {edTitle->text().toStdString(),    edSubject->text().toStdString(),
                     edAuthor->text().toStdString(),   edManager->text().toStdString(),
                     edKeywords->text().toStdString(), edComments->text().toStdString()};
  for (int i = 0; i < FontCount; ++i)
    report_.Fonts[FontRole(i)] = {lbFonts[i]->font(), fontColors[i]};
  accept();
}

}  // namespace plq
