/*
 * Builds the borderless wizard window at fixed pixel positions, fills it from resources, the
 * registry and the updater INI, and steers the user from the information page to the update run.
 * Navigation clicks reach eventFilter, which turns them into BackClick, nextClick or CloseAll;
 * nextClick passes ValidatePage before GotoPage changes the page. The page control and the log
 * share one rectangle, and ShowPanel decides which of them is on top. pageIndex_ holds the wizard
 * step, not the visible sheet, and settings_ carries what ValidatePage loaded over to the run.
 * RunPage runs the update synchronously and deals with its errors only after the window is usable
 * again.
 */
#include "gui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <utility>

#include "gui/application.h"
#include "gui/folder_combo.h"
#include "gui/gui_run_host.h"
#include "gui/proxy_fields.h"
#include "gui/resource_loader.h"
#include "gui/vz_screen.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "settings/installations.h"
#include "settings/settings_store.h"
#include "uilib/file_util.h"
#include "uilib/formats.h"
#include "uilib/string_table.h"
#include "uilib/words.h"
#include "widgets/vq_dlg_box.h"
#include "wndreport/wnd_items.h"
#include "wndreport/wnd_report.h"

namespace plq {

namespace {

const QColor kNavy(0, 0, 128);

// The size is in pixels, not points, so the text keeps fitting the fixed pixel geometry whatever
// the screen's dpi is.
QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A control in navy text with the given font.
template <typename W>
W* Styled(W* w, const QFont& font) {
  w->setFont(font);
  // Both text roles are set because the helper serves labels and check boxes alike, and the widget
  // style decides which role the text is drawn with.
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, kNavy);
  pal.setColor(QPalette::ButtonText, kNavy);
  w->setPalette(pal);
  return w;
}

// A geometry without width means "as large as the text needs": only its top left corner counts
// then. QRect(8, 13, 0, 0), for example, puts cxLabel14 at (8, 13) in its natural size. The font
// has to be set before that, as adjustSize measures with it.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font,
                  QRect geometry) {
  auto* label = Styled(new QLabel(text, parent), font);
  label->setObjectName(name);
  if (geometry.width() > 0)
    label->setGeometry(geometry);
  else {
    label->adjustSize();
    label->move(geometry.topLeft());
  }
  return label;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, const QFont& font,
                        QPoint at, int width) {
  auto* box = Styled(new QCheckBox(text, parent), font);
  box->setObjectName(name);
  // The caller fixes only the width; the height comes from the size hint, which is right only once
  // the font is set.
  box->setGeometry(at.x(), at.y(), width, box->sizeHint().height());
  return box;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QPoint at, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(at.x(), at.y(), width, 21);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  return button;
}

QFrame* MakeLine(QWidget* parent, const char* name, QRect geometry) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(geometry);
  return line;
}

// Q and S convert between the core's std::string and QString; both directions take the bytes as
// UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
std::string S(const QString& text) {
  return text.toStdString();
}

// A folder field as the check, the stored settings and the run all take it: trimmed, made
// whole against the starting folder, ending with "/"; empty when nothing was typed.
std::string FolderOfField(const FolderCombo& field) {
  const std::string typed = TrimControl(S(field.Text()));
  return typed.empty() ? std::string() : PathWithSlash(WholePath(typed));
}

}  // namespace

TmainForm::TmainForm(QWidget* parent) : QWidget(parent) {
  // The control members are plain pointers without initial values, so the controls must all exist
  // before FormCreate fills them.
  CreateControls();
  FormCreate();
}

TmainForm::~TmainForm() {
  // FormDestroy: the connections and lists belong to the run, which closes them itself.
}

// ---- Building the controls ----

void TmainForm::CreateControls() {
  setObjectName("mainForm");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // The task bar shows the application title, as the window has no caption bar; the window's
  // own caption is what its report shows.
  setWindowTitle(ApplicationTitle());
  setProperty(kCaptionProperty, QStringLiteral("q-dox frissítő"));
  setFixedSize(512, 313);
  // The panel's 1-pixel frame in the application-workspace grey around the picture.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(171, 171, 171));
  setPalette(pal);

  BackImage = new QLabel(this);
  BackImage->setObjectName("BackImage");
  // 510 x 311 at (1, 1) in a window of 512 x 313 leaves one pixel of the grey background visible
  // on each side.
  BackImage->setGeometry(1, 1, 510, 311);
  // Without tracking, mouse moves arrive only while a button is held down, and the hover frames
  // would stay when the mouse leaves a button for the picture.
  BackImage->setMouseTracking(true);
  BackImage->installEventFilter(this);

  // The text is only a placeholder; FormCreate replaces it with the program file's version.
  Title = MakeLabel(this, "Title", "frissítő v.%s", PixelFont("Arial", 21, true),
                    QRect(180, 16, 312, 30));
  auto* shadow = new QGraphicsDropShadowEffect(Title);
  shadow->setOffset(2, 2);
  // With no blur the effect is a sharp grey copy of the title, two pixels to the right and below.
  shadow->setBlurRadius(0);
  shadow->setColor(QColor(128, 128, 128));
  Title->setGraphicsEffect(shadow);

  Bevel1 = MakeLine(this, "Bevel1", QRect(1, 52, 508, 2));
  Bevel2 = MakeLine(this, "Bevel2", QRect(0, 261, 508, 2));

  PageControl = new QStackedWidget(this);
  PageControl->setObjectName("PageControl");
  // The sheets are created without a parent; addWidget hands them to the page control. The order
  // of the addWidget calls gives the indexes 0, 1 and 2 that GotoPage, btnProxyClick and
  // optBackClick rely on.
  Sheet0 = new QWidget;
  Sheet0->setObjectName("Sheet0");
  vzScreen = new TvzScreen(Sheet0);
  vzScreen->setObjectName("vzScreen");
  vzScreen->ApplyStyle(ScreenStyle::Page);
  vzScreen->setGeometry(0, 0, 486, 200);
  PageControl->addWidget(Sheet0);
  CreatePathSheet();
  CreateProxySheet();

  // The log is a sibling of the page control, not one of its sheets, so ShowPanel has to swap the
  // two.
  logScreen = new TvzScreen(this);
  logScreen->setObjectName("logScreen");
  logScreen->ApplyStyle(ScreenStyle::Log);

  Gauge = new QProgressBar(this);
  Gauge->setObjectName("Gauge");
  // The gauge reaches from x = 128 to 500 and so covers the places of cbDel and the navigation
  // buttons. They must not be shown together: SetNavButtons hides the gauge, and RunPage shows it
  // only after hiding the buttons.
  Gauge->setGeometry(128, 281, 372, 14);
  Gauge->setTextVisible(false);
  Gauge->setStyleSheet(
      "QProgressBar { background: white; border: 1px solid #808080; }"
      "QProgressBar::chunk { background: #0000ff; }");

  // The box ends at 144 + 135 = 279, just short of the first button's frame at 281.
  cbDel = MakeCheckBox(this, "cbDel", "Előzmények törlése", PixelFont("Arial", 11, true),
                       QPoint(144, 278), 135);
  cbDel->setAttribute(Qt::WA_TranslucentBackground);

  CreateNavButtons();

  WndReport = new TWndReport(this);
  ConfigureUpdaterReport(*WndReport, ApplicationTitle());
}

// Sheet 1 is stacked from three parts whose heights fill the sheet: 82 for the text, 54 for the
// installation folder and 64 for the source make 200.
void TmainForm::CreatePathSheet() {
  Sheet1 = new QWidget;
  Sheet1->setObjectName("Sheet1");
  Sheet1->setAutoFillBackground(true);
  QPalette white = Sheet1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Sheet1->setPalette(white);

  mgScreen = new TvzScreen(Sheet1);
  mgScreen->setObjectName("mgScreen");
  mgScreen->ApplyStyle(ScreenStyle::Page);
  mgScreen->setGeometry(0, 0, 486, 82);

  // The installation folder: a group with a thick silver border.
  selPathBox = new QFrame(Sheet1);
  selPathBox->setObjectName("selPathBox");
  selPathBox->setGeometry(0, 82, 486, 54);
  // The rule names the object because a plain QFrame selector would also match the labels inside,
  // QLabel being a QFrame, and give them the border too.
  selPathBox->setStyleSheet("QFrame#selPathBox { border: 2px solid #c0c0c0; }");
  cxLabel14 = MakeLabel(selPathBox, "cxLabel14",
                        "A rendszer útvonala:", PixelFont("Arial", 12, true), QRect(8, 13, 0, 0));
  edSelPath = new FolderCombo(selPathBox);
  edSelPath->setObjectName("edSelPath");
  edSelPath->setGeometry(164, 12, 312, 21);
  connect(edSelPath, &FolderCombo::BrowseClicked, this, &TmainForm::edSelPathPropertiesButtonClick);
  lblPath = MakeLabel(selPathBox, "lblPath", QString(), PixelFont("Arial", 9, false),
                      QRect(12, 36, 461, 18));

  // The source: Internet (with the proxy button) or a local folder.
  SrcPathBox = new QFrame(Sheet1);
  SrcPathBox->setObjectName("SrcPathBox");
  SrcPathBox->setGeometry(0, 136, 486, 64);
  const QFont bold12 = PixelFont("Arial", 12, true);
  cbNet = MakeCheckBox(SrcPathBox, "cbNet", "Frissítés az Internetről!", bold12, QPoint(2, 2), 482);
  // Ticked before the signal is connected, so nothing reacts here; FormCreate calls cbNetClick
  // itself to bring the row below in line.
  cbNet->setChecked(true);
  lbSrcPath =
      MakeLabel(SrcPathBox, "lbSrcPath", "A frissítések útvonala:", bold12, QRect(20, 23, 0, 0));
  edSrcPath = new FolderCombo(SrcPathBox);
  edSrcPath->setObjectName("edSrcPath");
  edSrcPath->setGeometry(164, 22, 312, 21);
  connect(edSrcPath, &FolderCombo::BrowseClicked, edSrcPath, &FolderCombo::BrowseForFolder);
  lbSrcMsg = MakeLabel(SrcPathBox, "lbSrcMsg",
                       "A frissítő csomagok helye. pl: E:\\, vagy c:\\...\\update...",
                       PixelFont("Arial", 9, false), QRect(20, 46, 453, 18));
  // Lies on the same spot as lbSrcPath; cbNetClick shows either this button or the folder row.
  btnProxy = MakeButton(SrcPathBox, "btnProxy", "Proxy beállítás", QRect(20, 22, 96, 23));
  connect(btnProxy, &QPushButton::clicked, this, &TmainForm::btnProxyClick);
  // Every change of the check box, by the user or by the program.
  connect(cbNet, &QCheckBox::toggled, this, &TmainForm::cbNetClick);
  PageControl->addWidget(Sheet1);
}

// Sheet 2 is no wizard step of its own: it is opened from sheet 1 by btnProxyClick and left by
// optBackClick.
void TmainForm::CreateProxySheet() {
  Sheet2 = new QWidget;
  Sheet2->setObjectName("Sheet2");
  pnlProxy = new QFrame(Sheet2);
  pnlProxy->setObjectName("pnlProxy");
  pnlProxy->setGeometry(0, 0, 486, 200);
  const QFont label = PixelFont("Arial", 12, true);
  const QFont check = PixelFont("Arial", 11, true);
  cbProxy = MakeCheckBox(pnlProxy, "cbProxy", "Proxy szerver használata", check, QPoint(2, 2), 482);
  cxLabel2 = MakeLabel(pnlProxy, "cxLabel2", "Szerver:", label, QRect(20, 30, 76, 19));
  edServer = MakeEdit(pnlProxy, "edServer", QPoint(106, 28), 154);
  cxLabel1 = MakeLabel(pnlProxy, "cxLabel1", "Port:", label, QRect(20, 54, 76, 19));
  edPort = MakeEdit(pnlProxy, "edPort", QPoint(106, 52), 154);
  cxLabel3 = MakeLabel(pnlProxy, "cxLabel3", "Név:", label, QRect(20, 78, 76, 19));
  edName = MakeEdit(pnlProxy, "edName", QPoint(106, 76), 154);
  cxLabel5 = MakeLabel(pnlProxy, "cxLabel5", "Jelszó:", label, QRect(20, 102, 76, 19));
  edPassword = MakeEdit(pnlProxy, "edPassword", QPoint(106, 100), 154);
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setStyleSheet("lineedit-password-character: 42;");  // "*"
  cbAut = MakeCheckBox(pnlProxy, "cbAut", "Hitelesítés", check, QPoint(18, 131), 242);
  optBack = MakeButton(pnlProxy, "optBack", "Vissza", QRect(424, 164, 49, 23));
  connect(cbProxy, &QCheckBox::toggled, this, &TmainForm::cbProxyClick);
  connect(optBack, &QPushButton::clicked, this, &TmainForm::optBackClick);
  PageControl->addWidget(Sheet2);
}

// Builds the three buttons from one table. Each row holds the addresses of the members to fill, so
// a button's picture, label and frame are stored together at the end of its turn.
void TmainForm::CreateNavButtons() {
  struct NavButton {
    QLabel** img;
    QLabel** lbl;
    QFrame** bevel;
    const char *imgName, *lblName, *bevelName, *picture;
    int imgLeft, lblLeft, bevelLeft;
  };
  // The frame starts one pixel left of and above its picture: for Back, 281 against 282 and 278
  // against 279. A change to one position has to be made to the other as well.
  const NavButton buttons[] = {
      {&img11, &lbl11, &Bevel11, "img11", "lbl11", "Bevel11", "/buttons/back", 282, 302, 281},
      {&img12, &lbl12, &Bevel12, "img12", "lbl12", "Bevel12", "/buttons/next", 355, 380, 354},
      {&img13, &lbl13, &Bevel13, "img13", "lbl13", "Bevel13", "/buttons/exit", 429, 448, 428},
  };
  const QFont font = PixelFont("Arial", 11, true);
  for (const NavButton& s : buttons) {
    auto* img = new QLabel(this);
    img->setObjectName(s.imgName);
    img->setGeometry(s.imgLeft, 279, 70, 18);
    img->setPixmap(ResourcePixmap(s.picture));
    auto* lbl = MakeLabel(this, s.lblName, QString(), font, QRect(s.lblLeft, 280, 50, 16));
    // The picture is the button; the window report names it by the label beside it.
    img->setProperty("pushButton", QVariant::fromValue<QObject*>(lbl));
    lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label lies over the picture and takes the mouse there, so both need the cursor, the
    // tracking and the filter; otherwise the text would be a dead spot on the button.
    for (QLabel* w : {img, lbl}) {
      w->setCursor(Qt::PointingHandCursor);
      w->setMouseTracking(true);
      w->installEventFilter(this);
    }
    // The frame is drawn around the picture and lets the mouse through to it.
    auto* bevel = new QFrame(this);
    bevel->setObjectName(s.bevelName);
    bevel->setGeometry(s.bevelLeft, 278, 72, 21);
    bevel->setFrameShadow(QFrame::Raised);
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    *s.img = img;
    *s.lbl = lbl;
    *s.bevel = bevel;
  }
}

// ---- Start-up ----

void TmainForm::FormCreate() {
  // The program-wide formats are plain functions (uilib/formats.h): nothing to set here.
  HideHoverFrames();
  SharedSettings& settings = settings_;
  // Set first, as the source folder field below starts from it.
  settings.updaterFolder = UpdaterProgramFolder();
  Title->setText(Q(Fmt("frissítő v.%s", GetFileVersion(ProgramFileName()).text)));
  lbl11->setText(Q(LoadStr(64190)));
  lbl12->setText(Q(LoadStr(64191)));
  lbl13->setText(Q(LoadStr(64160)));
  // These loaders throw Error when a resource is missing, and the constructor then fails with it.
  LoadJpegResource(*BackImage, 200);
  LoadRtfResource(*vzScreen, 211);
  LoadRtfResource(*mgScreen, 212);
  lblPath->setText("A rendszer központi könyvtára. pl: x:\\kalvora\\HR\\");

  logScreen->hide();
  logScreen->setGeometry(12, 58, 486, 200);
  // The widget lowered last ends up at the very bottom, so BackImage has to be lowered after the
  // log or it would be covered from below by nothing and hide the log.
  logScreen->lower();
  PageControl->setGeometry(12, 58, 486, 200);
  PageControl->setCurrentIndex(0);
  BackImage->lower();

  Gauge->hide();
  cbDel->hide();
  // Called directly because the box was ticked before its signal was connected.
  cbNetClick();

  std::unique_ptr<RegistryStore> registry = OpenMachineRegistry();
  registry->OpenKey(kUpdaterKey, true);  // created when missing, closed again at once
  // The database value filters are registered by the database connection the run opens.
  FillInstallationList();
  // This field and the installation list must be filled before LoadUpdaterIni, which passes their
  // current texts to the INI reading.
  edSrcPath->SetText(Q(PathWithSlash(settings.updaterFolder)));
  ShowProxyFields(LoadStartupProxyFields());
  LoadUpdaterIni();
}

// Offers only those registered systems whose folder holds the system INI. The folder is the part
// of the entry after "=", and the first one accepted is preselected; with none, the selection is
// left alone.
void TmainForm::FillInstallationList() {
  edSelPath->ClearItems();
  for (const std::string& entry : ListInstalledSystems(kProductKey)) {
    // The folder keeps its letter case: this file system tells case apart.
    std::string folder = ExtractNthWord(2, entry, CharSet{'='});
    if (HoldsSystemIni(folder, settings_)) edSelPath->AddItem(Q(folder));
  }
  if (edSelPath->ItemCount() > 0) edSelPath->SelectItem(0);
}

void TmainForm::LoadUpdaterIni() {
  // The fields' present contents go in and the resulting values are written back to the same
  // fields, so this must run after both have their starting values.
  UpdaterIniValues values =
      ReadUpdaterIniValues(OpenUpdaterIni(), S(edSelPath->Text()), S(edSrcPath->Text()));
  edSelPath->SetText(Q(values.sysPath));
  cbNet->setChecked(values.useNet);  // fires cbNetClick when it changes
  // "FTP" in any letter case keeps its spelling; anything else is HTTP.
  settings_.transferType = EqualsNoCase(values.transferType, "FTP") ? values.transferType : "HTTP";
  edSrcPath->SetText(Q(values.source));
}

void TmainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window gets a show event each time it is shown again; without this guard it would jump back
  // to the centre and to page 0.
  if (shown_) return;
  shown_ = true;
  // Subtracting the window's own centre gives its top left corner. On a free area of 1920 x 1040
  // at (0, 0), (959, 519) - (255, 156) puts the window at (704, 363).
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  GotoPage(0);
}

// ---- Navigation ----

void TmainForm::GotoPage(int page) {
  switch (page) {
    case 0:
      PageControl->setCurrentIndex(0);
      ShowPanel(PageControl);
      SetNavButtons(false, true, true);
      pageIndex_ = 0;
      break;
    case 1:
      // ShowPanel is not called here: the page control is already in front from page 0.
      PageControl->setCurrentIndex(1);
      SetNavButtons(false, true, true);
      // Must follow SetNavButtons, which hides cbDel.
      cbDel->show();
      pageIndex_ = 1;
      break;
    case 2:
      ShowPanel(logScreen);
      // Returns only when the run has ended. RunPage sets pageIndex_ itself, so the index still
      // says 1 while the run works.
      RunPage();
      break;
    default:
      break;
  }
}

void TmainForm::ShowPanel(QWidget* control) {
  if (control != nullptr && control != PageControl && control != logScreen) return;
  // nullptr equals neither panel, so both take the hiding branch.
  for (QWidget* w : {static_cast<QWidget*>(PageControl), static_cast<QWidget*>(logScreen)}) {
    if (w == control) {
      w->show();
      w->raise();
    } else {
      w->hide();
      w->lower();
    }
  }
  // lower() has just put the hidden panel beneath the picture; the picture goes back to the bottom
  // so that it cannot cover a panel shown later.
  BackImage->lower();
}

// Also resets the strip at the bottom, so a caller that wants the gauge or cbDel must show it
// after this call.
void TmainForm::SetNavButtons(bool back, bool next, bool exit) {
  ShowNavButton(1, back);
  ShowNavButton(2, next);
  ShowNavButton(3, exit);
  Gauge->hide();
  Gauge->setValue(Gauge->minimum());
  cbDel->hide();
  HideHoverFrames();
}

void TmainForm::ShowNavButton(int button, bool visible) {
  QLabel* const imgs[] = {img11, img12, img13};
  QLabel* const lbls[] = {lbl11, lbl12, lbl13};
  if (button < 1 || button > 3) return;
  imgs[button - 1]->setVisible(visible);
  lbls[button - 1]->setVisible(visible);
}

void TmainForm::HideHoverFrames() {
  for (QFrame* f : {Bevel11, Bevel12, Bevel13}) f->hide();
}

void TmainForm::ShowHoverFrame(QFrame* frame) {
  // Hiding all frames first keeps at most one visible when the mouse goes straight from one button
  // to the next.
  HideHoverFrames();
  frame->setFrameShape(QFrame::Box);
  frame->show();
  frame->raise();
}

// Either returns true or throws; it does not return false. Pages other than 1 have nothing to
// check. On success the system INI has been loaded into settings_, which the run relies on.
bool TmainForm::ValidatePage() {
  if (pageIndex_ != 1) return true;
  // An empty field is no folder: the current folder must not stand in for it.
  const std::string folder = FolderOfField(*edSelPath);
  // Stored before the check, so after a failed check settings_ holds the rejected folder until the
  // next attempt.
  settings_.systemFolder = SystemFolderOf(folder);
  if (!folder.empty() && HoldsSystemIni(settings_.systemFolder, settings_)) {
    LoadSystemIni(settings_, State());
    return true;
  }
  ErrorMsg(LoadStr(64166));
  edSelPath->setFocus();
  // Thrown rather than returned so that the caller's page change is skipped; nextClick catches it.
  throw SilentAbort();
}

void TmainForm::nextClick() {
  try {
    if (ValidatePage()) GotoPage(pageIndex_ + 1);
  } catch (const SilentAbort&) {
    // The check has shown its message; the wizard stays where it is.
  }
}

void TmainForm::BackClick() {
  // From page 0 this asks for page -1, which GotoPage ignores.
  GotoPage(pageIndex_ - 1);
}

void TmainForm::CloseAll() {
  close();
}

// Switches the source row between the proxy button and the folder field with its two labels, which
// share the same place.
void TmainForm::cbNetClick() {
  const bool internet = cbNet->isChecked();
  btnProxy->setVisible(internet);
  lbSrcPath->setVisible(!internet);
  edSrcPath->setVisible(!internet);
  lbSrcMsg->setVisible(!internet);
  edSrcPath->setEnabled(!internet);
}

void TmainForm::edSelPathPropertiesButtonClick() {
  // The extra button picks the installation folder in the folder dialog.
  edSelPath->BrowseForFolder();
}

void TmainForm::btnProxyClick() {
  // Only the visible sheet changes. pageIndex_ stays 1, so Next pressed on the proxy sheet still
  // checks the installation folder and goes on to page 2.
  PageControl->setCurrentIndex(2);
}

void TmainForm::optBackClick() {
  PageControl->setCurrentIndex(1);
}

void TmainForm::cbProxyClick() {
  // The server field is set first because the other four controls copy its state. Disabled fields
  // keep their text, and ProxyFieldsOnSheet still reads it.
  edServer->setEnabled(cbProxy->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{edPort, edName, edPassword, cbAut})
    w->setEnabled(edServer->isEnabled());
}

// Returning true ends the event here; false lets the widget have it as well. Moves over a button
// show its frame and still go on to the widget, while handled clicks stop here.
bool TmainForm::eventFilter(QObject* watched, QEvent* event) {
  QLabel* const imgs[] = {img11, img12, img13};
  QLabel* const lbls[] = {lbl11, lbl12, lbl13};
  QFrame* const bevels[] = {Bevel11, Bevel12, Bevel13};
  if (event->type() == QEvent::MouseMove && watched == BackImage) {
    HideHoverFrames();  // frmMouseMove
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (watched != imgs[i] && watched != lbls[i]) continue;
    if (event->type() == QEvent::MouseMove) {
      ShowHoverFrame(bevels[i]);  // img11MouseMove ...
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // The second press of a double click: its release is no second click.
      swallowRelease_ = true;
      return true;
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Reads and clears the flag in one step, so exactly one release is dropped and the next
      // click counts again.
      if (std::exchange(swallowRelease_, false)) return true;
      if (i == 0) BackClick();
      if (i == 1) nextClick();
      if (i == 2) CloseAll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Page 2 ----

WizardState TmainForm::State() const {
  // Gathers the fields at the moment of the call; later changes to the controls do not reach the
  // returned value.
  WizardState state;
  state.selPath = FolderOfField(*edSelPath);
  // An empty source folder means the updater's own folder, as in the unattended mode.
  state.srcPath = FolderOfField(*edSrcPath);
  if (state.srcPath.empty()) state.srcPath = PathWithSlash(settings_.updaterFolder);
  state.useNet = cbNet->isChecked();
  // Reads the tick, not the visibility: RunPage has already hidden cbDel when it calls State().
  state.clearHistory = cbDel->isChecked();
  state.proxy = ProxyFieldsOnSheet();
  return state;
}

std::string TmainForm::TitleText() const {
  return S(Title->text());
}

void TmainForm::WriteRunHeading(RunHost& host) {
  LogDocument& log = host.Log();
  log.AddHead("Kalvora " + TitleText());
  log.AddInf("Művelet kezdete:" + FormatDateTime(DateTime::Now()));
  log.AddInf(CharString('-', 72), true);
  log.AddErr("");
  log.AddErr("Ebben a változatban a frissítés még nem érhető el; semmi sem változott.", true);
}

void TmainForm::ShowProxyFields(const ProxyFields& fields) {
  cbProxy->setChecked(fields.enabled);
  edServer->setText(Q(fields.server));
  // Port 0 stands for "none" and is shown as an empty field; ProxyPortFromText turns the empty
  // text back into 0.
  edPort->setText(fields.port != 0 ? QString::number(fields.port) : QString());
  edName->setText(Q(fields.userName));
  edPassword->setText(Q(fields.password));
  cbAut->setChecked(fields.basicAuth);
  // Called directly because setChecked signals only a change: a box that was already unticked
  // would leave the fields enabled.
  cbProxyClick();
}

ProxyFields TmainForm::ProxyFieldsOnSheet() const {
  ProxyFields fields;
  fields.enabled = cbProxy->isChecked();
  fields.server = S(edServer->text());
  fields.port = ProxyPortFromText(S(edPort->text()));
  fields.userName = S(edName->text());
  fields.password = S(edPassword->text());
  fields.basicAuth = cbAut->isChecked();
  return fields;
}

void TmainForm::RunPage() {
  // The run's frame: buttons hidden and the gauge shown while it works; afterwards only
  // Exit, whatever the end.
  SetNavButtons(false, false, false);
  Gauge->setValue(Gauge->minimum());
  Gauge->show();
  logScreen->setFocus();
  // The error is kept instead of being handled in the catch block, so that the host is gone, with
  // the cursor given back, and Exit is visible before HandleException deals with it.
  std::exception_ptr error;
  bool normal = false;
  {
    GuiRunHost host(*this);
    // Set only around the run itself and cleared on both ways out, as the catch below lets no
    // exception past.
    running_ = true;
    try {
      if (runUpdate)
        runUpdate(host, State(), settings_);
      else
        WriteRunHeading(host);
      normal = true;
    } catch (...) {
      error = std::current_exception();
    }
    running_ = false;
  }
  SetNavButtons(false, false, true);
  // After a run that ended by an exception the index stays at 1, so PageIndex() tells a completed
  // run from a broken one.
  if (normal) pageIndex_ = 2;
  if (error) HandleException(error);
}

}  // namespace plq
