/*
 * Shows the program's modal message box: a picture for the kind of message, the text, a row of up
 * to five buttons and an optional details field that folds out. The shortcuts all end in DlgBoxEx,
 * which builds a fresh box, lets Prepare fill and lay it out, and returns the result code of the
 * button pressed. A preset answer replaces the wait for the user, and a hook can act on the shown
 * box. That answer, the hook and the record of the last call are globals without a lock.
 */
#include "widgets/vq_dlg_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "uilib/dialog_text.h"

// The pictures live in the resources of this static library; a program links them only
// when they are registered in code (Q_INIT_RESOURCE must stand outside a namespace).
static void InitDlgResources() {
  Q_INIT_RESOURCE(dlg);
}

namespace plq {
namespace {

// The captions of the box (strings of the program).
const char* const kCaption = "Figyelem!";
const char* const kDialCaption = "Tárcsázás...";
const char* const kDetailsFolded = ">> &Részletek";
const char* const kDetailsUnfolded = "<< &Részletek";

// The kind the two error shortcuts use.
const std::uint8_t kErrorKind = dkError;

constexpr int kButtonWidth = 75, kButtonHeight = 25, kButtonGap = 2;
// The height the box gains for the details: 5 above the memo, its 60, and 10 below it.
constexpr int kDetailsStep = 75;
// With the margins Prepare adds, these bounds make the label ask for a box 278 to 490 wide and 88
// to 288 high; a long button row can widen it further.
constexpr int kLabelMinWidth = 208, kLabelMaxWidth = 420;
constexpr int kLabelMinHeight = 44, kLabelMaxHeight = 244;
constexpr int kAnimationFrames = 4;  // the animation's stop frame
constexpr int kAnimationMs = 180;

// Caption, glyph and whether Escape may press it, per result code 1..8.
struct ButtonSpec {
  const char* caption;
  const char* glyph;
  bool cancel;
};
// Indexed by result code directly, hence the empty entry at 0.
constexpr std::array<ButtonSpec, 9> kButtons = {{
    {nullptr, nullptr, false},
    {"&Ok", ":/dlg/glyph_ok", true},
    {"&Mégsem", ":/dlg/glyph_cancel", true},
    {"&Kilép", ":/dlg/glyph_abort", true},
    {"&Ismétel", ":/dlg/glyph_retry", true},
    {"&Tovább", ":/dlg/glyph_ignore", true},
    {"&Igen", ":/dlg/glyph_yes", true},
    {"&Nem", ":/dlg/glyph_no", false},
    {"&Mind", ":/dlg/glyph_all", true},
}};

// Serves one DlgBoxEx call and is then cleared; the hook below stays until it is replaced.
std::optional<std::uint8_t> g_nextAnswer;
std::function<void(TvqDlgBox&)> g_showHook;
DlgBoxCall g_lastCall;
int g_callCount = 0;

// The pictures share one place and start hidden, so Prepare only has to show the one it wants. The
// parent owns the label.
QLabel* Picture(QWidget* parent, const QString& resource) {
  auto* l = new QLabel(parent);
  l->setGeometry(4, 4, 32, 32);
  l->setPixmap(QPixmap(resource));
  l->setScaledContents(true);
  l->hide();
  return l;
}

}  // namespace

// Creates every control once, hidden except for the background and the text. Sizes and places set
// here are provisional: Prepare computes the real ones.
TvqDlgBox::TvqDlgBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  // A static initialiser, so it runs once per process, and ahead of the first ":/dlg/" picture
  // loaded below.
  static const bool resources = (InitDlgResources(), true);
  (void)resources;
  // Named as the window's design names the form and its parts: the window report's file
  // names and element list show them.
  setObjectName(QStringLiteral("vqDlgBox"));
  setModal(true);
  setWindowTitle(QString::fromUtf8(kCaption));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont base("Arial");
  base.setPixelSize(11);
  setFont(base);
  setFixedSize(412, 87);

  // Created first, so it lies beneath the controls created after it.
  Image = new QLabel(this);
  Image->setPixmap(QPixmap(":/dlg/background"));
  Image->setScaledContents(true);
  Image->setGeometry(rect());

  dlgText = new QLabel(QStringLiteral("***"), this);
  QFont bold = base;
  bold.setBold(true);
  dlgText->setFont(bold);
  // Message texts may contain "<" or "&"; as plain text they appear as written.
  dlgText->setTextFormat(Qt::PlainText);
  dlgText->move(62, 4);
  dlgText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Memo = new QPlainTextEdit(this);
  Memo->setGeometry(8, 92, 257, 60);
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->hide();

  icoErr = Picture(this, ":/dlg/ico_err");
  icoInf = Picture(this, ":/dlg/ico_inf");
  icoQst = Picture(this, ":/dlg/ico_qst");
  icoAcc = Picture(this, ":/dlg/ico_acc");

  auto makeButton = [this](std::uint8_t code) {
    auto* b = new QPushButton(QString::fromUtf8(kButtons[code].caption), this);
    b->setIcon(QIcon(kButtons[code].glyph));
    b->setGeometry(0, 0, kButtonWidth, kButtonHeight);
    b->setAutoDefault(true);
    b->hide();
    // done() closes the box with the button's code, which exec() then returns to DlgBoxEx.
    connect(b, &QPushButton::clicked, this, [this, code] { done(code); });
    return b;
  };
  // The numbers of the buttons do not follow the result codes; Button() holds the same pairing and
  // must change together with these lines.
  Btn1 = makeButton(mrOk);
  Btn8 = makeButton(mrCancel);
  Btn7 = makeButton(mrAbort);
  Btn5 = makeButton(mrRetry);
  Btn6 = makeButton(mrIgnore);
  Btn2 = makeButton(mrYes);
  Btn3 = makeButton(mrNo);
  Btn4 = makeButton(mrAll);

  btnDetails = new QPushButton(QString::fromUtf8(kDetailsFolded), this);
  btnDetails->setGeometry(0, 0, kButtonWidth, kButtonHeight);
  btnDetails->setAutoDefault(true);
  btnDetails->hide();
  connect(btnDetails, &QPushButton::clicked, this, &TvqDlgBox::btnDetailsClick);

  AniDial = new QLabel(this);
  AniDial->setGeometry(4, 4, 32, 32);
  AniDial->setAutoFillBackground(true);  // white, from the box's palette
  AniDial->setScaledContents(true);
  AniDial->hide();
  const std::pair<QWidget*, const char*> names[] = {
      {Image, "Image"},    {dlgText, "dlgText"}, {Memo, "Memo"},     {icoErr, "icoErr"},
      {icoInf, "icoInf"},  {icoQst, "icoQst"},   {icoAcc, "icoAcc"}, {Btn1, "Btn1"},
      {Btn2, "Btn2"},      {Btn3, "Btn3"},       {Btn4, "Btn4"},     {Btn5, "Btn5"},
      {Btn6, "Btn6"},      {Btn7, "Btn7"},       {Btn8, "Btn8"},     {btnDetails, "btnDetails"},
      {AniDial, "AniDial"}};
  for (const auto& [control, name] : names) control->setObjectName(QString::fromLatin1(name));
  aniTimer_ = new QTimer(this);
  aniTimer_->setInterval(kAnimationMs);
  connect(aniTimer_, &QTimer::timeout, this, &TvqDlgBox::StepAnimation);
}

// The null for an unknown code is what lets Prepare drop invalid codes from the caller's list.
QPushButton* TvqDlgBox::Button(std::uint8_t code) const {
  switch (code) {
    case mrOk:
      return Btn1;
    case mrCancel:
      return Btn8;
    case mrAbort:
      return Btn7;
    case mrRetry:
      return Btn5;
    case mrIgnore:
      return Btn6;
    case mrYes:
      return Btn2;
    case mrNo:
      return Btn3;
    case mrAll:
      return Btn4;
    default:
      return nullptr;
  }
}

// The codes of the visible buttons from left to right, found by sorting on x. isVisibleTo also
// counts buttons of a box that is not on screen yet, so this works right after Prepare.
std::vector<std::uint8_t> TvqDlgBox::ShownButtons() const {
  std::vector<std::pair<int, std::uint8_t>> shown;
  for (std::uint8_t code = 1; code <= 8; ++code)
    if (Button(code)->isVisibleTo(this)) shown.emplace_back(Button(code)->x(), code);
  std::sort(shown.begin(), shown.end());
  std::vector<std::uint8_t> codes;
  for (auto& s : shown) codes.push_back(s.second);
  return codes;
}

// Meant to run once on a new box: it shows the picture and buttons it needs but hides none, so
// those of an earlier call would stay. The order matters: the label sets the box's size, the size
// places the row, and the details come last because unfolding them adds to the finished height.
void TvqDlgBox::Prepare(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
                        const std::string& details, const std::vector<std::uint8_t>& buttons,
                        std::uint8_t defaultButton, bool showDetails) {
  // The picture (or animation) of the kind.
  setWindowTitle(QString::fromUtf8(kCaption));
  switch (kind) {
    case dkInfo:
      icoInf->show();
      break;
    case dkWarning:
      icoAcc->show();
      break;
    case dkQuestion:
      icoQst->show();
      break;
    case dkDialing:
      setWindowTitle(QString::fromUtf8(kDialCaption));
      AniDial->show();
      // Stepping from 0 puts frame 1 on the label at once instead of after the timer's first
      // interval.
      aniFrame_ = 0;
      StepAnimation();
      aniTimer_->start();
      break;
    // An unknown kind gets the error picture too.
    default:
      icoErr->show();
  }

  // The row: valid codes in the caller's order, at most five; "&Ok" when none is valid.
  std::vector<QPushButton*> row;
  // Runs parallel to `row`: codes[i] is the code of row[i].
  std::vector<std::uint8_t> codes;
  for (std::uint8_t code : buttons) {
    // Counts accepted buttons, so an invalid code does not use up one of the five places.
    if (row.size() == 5) break;
    if (QPushButton* b = Button(code)) {
      row.push_back(b);
      codes.push_back(code);
    }
  }
  if (row.empty()) {
    row.push_back(Btn1);
    codes.push_back(mrOk);
  }
  int rowWidth = 0;
  for (QPushButton* b : row) rowWidth += b->width();
  // Gaps lie only between buttons: three take 3 * 75 + 2 * 2 = 229.
  rowWidth += kButtonGap * (static_cast<int>(row.size()) - 1);

  // The label: ";" breaks lines; unwrapped size first, then wrapped within that width.
  const QString label = QString::fromStdString(DialogLines(text));
  dlgText->setText(label);
  dlgText->setWordWrap(false);
  QSize natural = dlgText->sizeHint();
  // A text 600 wide unwrapped gets 420 and wraps into more lines; one of 100 gets 208.
  int labelWidth = std::clamp(natural.width(), kLabelMinWidth, kLabelMaxWidth);
  int labelHeight = std::clamp(natural.height(), kLabelMinHeight, kLabelMaxHeight);
  dlgText->setWordWrap(true);
  // Needs word wrap switched on, since the height depends on how the text breaks at this width.
  labelHeight = std::clamp(dlgText->heightForWidth(labelWidth), kLabelMinHeight, kLabelMaxHeight);
  dlgText->setGeometry(dlgText->x(), dlgText->y(), labelWidth, labelHeight);
  Qt::Alignment h = alignment == daRight    ? Qt::AlignRight
                    : alignment == daCenter ? Qt::AlignHCenter
                                            : Qt::AlignLeft;
  dlgText->setAlignment(h | Qt::AlignTop);

  // The box from the label; wide enough that every button of the row (and btnDetails beside
  // it) stays inside the box.
  int width = dlgText->x() + labelWidth + 8;
  int height = dlgText->y() + labelHeight + 40;
  const bool hasDetails = !details.empty();
  // The row is centred, so the room btnDetails needs on the right is reserved on the left as well.
  // Two buttons take 152 + 2 * 85 = 322: the row then ends at 237 and btnDetails starts at 239.
  const int rowRoom =
      hasDetails ? rowWidth + 2 * (btnDetails->width() + 8 + kButtonGap) : rowWidth + 16;
  width = std::max(width, rowRoom);
  setFixedSize(width, height);
  Image->setGeometry(0, 0, width, height);

  // The row, centred at the bottom, in tab order; the default button takes the focus.
  const int top = height - 30;
  int left = (width - rowWidth) / 2;
  QWidget* previous = nullptr;
  // Keeps the focus when defaultButton is not in the row.
  QPushButton* focus = row.front();
  for (size_t i = 0; i < row.size(); ++i) {
    QPushButton* b = row[i];
    b->move(left, top);
    b->show();
    if (previous) setTabOrder(previous, b);
    previous = b;
    if (codes[i] == defaultButton) focus = b;
    left += b->width() + kButtonGap;
  }
  focus->setDefault(true);
  focus->setFocus();

  if (hasDetails) {
    btnDetails->move(width - btnDetails->width() - 8, top);
    // Lies below the bottom edge of the folded box and comes into view only when btnDetailsClick
    // makes the box taller.
    Memo->setGeometry(8, height + 5, width - 16, 60);
    Memo->setPlainText(QString::fromStdString(details));
    btnDetails->show();
    setTabOrder(previous, btnDetails);
    // The memo is still hidden here, so this toggle unfolds it.
    if (showDetails) btnDetailsClick();
  }

  // Records the codes actually placed in the row, not the caller's list; the other values are kept
  // as passed.
  g_lastCall = DlgBoxCall{kind, alignment, text, details, codes, defaultButton, showDetails};
}

// Toggles between folded and unfolded by the memo's own state, so a box 88 high grows to 163 and
// returns to 88. isVisibleTo gives that state even before the box is shown, as when Prepare calls
// this.
void TvqDlgBox::btnDetailsClick() {
  if (Memo->isVisibleTo(this)) {
    Memo->hide();
    setFixedSize(width(), height() - kDetailsStep);
    btnDetails->setText(QString::fromUtf8(kDetailsFolded));
  } else {
    Memo->show();
    setFixedSize(width(), height() + kDetailsStep);
    btnDetails->setText(QString::fromUtf8(kDetailsUnfolded));
  }
  // The background has to cover the new height.
  Image->setGeometry(rect());
}

// QDialog calls this for Escape. Pressing a button instead of closing means the result is a
// button's code and not QDialog's own Rejected. With "&Ok" and "&Mégsem" shown it presses
// "&Mégsem". When only "&Nem" and btnDetails are shown, it folds or unfolds the details and the
// box stays open.
void TvqDlgBox::reject() {
  // The cancel buttons in the order in which Escape looks for a shown one.
  for (QPushButton* b : {Btn8, Btn7, Btn6, Btn5, Btn4, Btn2, Btn1, btnDetails}) {
    if (b->isVisibleTo(this)) {
      b->click();
      return;
    }
  }
  // No cancel button shown ("&Nem" alone): Escape does nothing.
}

// Centres the box on the primary screen's usable area and brings it to the front, each time it is
// shown.
void TvqDlgBox::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  raise();
  activateWindow();
  if (g_showHook && !g_nextAnswer)
    QTimer::singleShot(0, this, [this] {
      // Asked again because the hook may have been removed since the timer was set.
      if (g_showHook) g_showHook(*this);
    });
}

void TvqDlgBox::StepAnimation() {
  // Runs 1, 2, 3, 4 and back to 1: 4 % 4 + 1 = 1. The number is part of the picture's resource
  // name.
  aniFrame_ = aniFrame_ % kAnimationFrames + 1;
  AniDial->setPixmap(QPixmap(QStringLiteral(":/dlg/dial15_%1").arg(aniFrame_)));
}

// A second call before the next box replaces the first answer. The code is not compared with the
// buttons of that box.
void TvqDlgBox::SetNextAnswer(std::uint8_t code) {
  g_nextAnswer = code;
}
// An empty function removes the hook.
void TvqDlgBox::SetShowHook(std::function<void(TvqDlgBox&)> hook) {
  g_showHook = std::move(hook);
}
DlgBoxCall TvqDlgBox::LastCall() {
  return g_lastCall;
}
int TvqDlgBox::CallCount() {
  return g_callCount;
}

std::uint8_t DlgBoxEx(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
                      const std::string& details, const std::vector<std::uint8_t>& buttons,
                      std::uint8_t defaultButton, bool showDetails) {
  // Built on the stack: freed on every way out, also when preparing it fails.
  TvqDlgBox box;
  box.Prepare(kind, alignment, text, details, buttons, defaultButton, showDetails);
  // Counts boxes whose preparation succeeded, with a preset answer or without.
  ++g_callCount;
  if (g_nextAnswer) {
    // Taken and cleared before the hook runs, so the hook can set an answer for the next box
    // without it being lost here.
    std::uint8_t answer = *g_nextAnswer;
    g_nextAnswer.reset();
    // show() returns at once, unlike exec(), so nobody has to press a button; the hook still gets
    // a visible box with its final layout.
    box.show();
    if (g_showHook) g_showHook(box);
    box.hide();
    return answer;
  }
  // The value given to done(), a code from 1 to 8, so the narrowing loses nothing.
  return static_cast<std::uint8_t>(box.exec());
}

std::uint8_t DlgBox(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
                    const std::vector<std::uint8_t>& buttons, std::uint8_t defaultButton) {
  // Empty details mean no btnDetails, which makes the last argument irrelevant.
  return DlgBoxEx(kind, alignment, text, "", buttons, defaultButton, false);
}

std::uint8_t ErrorMsg(const std::string& text) {
  return DlgBox(kErrorKind, daCenter, text, {mrOk}, mrOk);
}

// showDetails opens the box already unfolded; it has no effect when `details` is empty.
std::uint8_t ErrorMsgEx(const std::string& text, const std::string& details, bool showDetails) {
  return DlgBoxEx(kErrorKind, daCenter, text, details, {mrOk}, mrOk, showDetails);
}

}  // namespace plq
