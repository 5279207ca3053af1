#include "wndreport/wnd_list.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>

namespace plq {

namespace {

bool IsPageControl(const QWidget* w) {
  return qobject_cast<const QTabWidget*>(w) || qobject_cast<const QStackedWidget*>(w);
}

// A page of a page control (a tab widget keeps its pages in a stack of its own).
bool IsPage(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  return parent && !w->isWindow() && qobject_cast<const QStackedWidget*>(parent) &&
         (parent->objectName().startsWith("qt_") || IsPageControl(parent));
}

struct Kind {
  const char* qtClass;
  const char* name;
};

// Most specific first: the first class the control inherits names it.
constexpr Kind kKinds[] = {
    {"QTabWidget", "TPageControl"},
    {"QStackedWidget", "TPageControl"},
    {"QCheckBox", "TCheckBox"},
    {"QRadioButton", "TRadioButton"},
    {"QPushButton", "TButton"},
    {"QToolButton", "TSpeedButton"},
    {"QLineEdit", "TEdit"},
    {"QComboBox", "TComboBox"},
    {"QAbstractSpinBox", "TSpinEdit"},
    {"QTextEdit", "TRichEdit"},
    {"QPlainTextEdit", "TMemo"},
    {"QAbstractItemView", "TListBox"},
    {"QProgressBar", "TProgressBar"},
    {"QGroupBox", "TGroupBox"},
    {"QMenuBar", "TMainMenu"},
    {"QToolBar", "TToolBar"},
    {"QScrollBar", "TScrollBar"},
    {"QDialog", "TForm"},
};

}  // namespace

QString ControlClassName(const QWidget* control) {
  const QVariant given = control->property("className");
  if (given.isValid()) return given.toString();
  const QString own = QString::fromLatin1(control->metaObject()->className());
  if (own.startsWith("plq::")) {
    // The program's own class, without its namespace, named as its classes are (T...).
    const QString name = own.section("::", -1);
    return name.startsWith('T') ? name : "T" + name;
  }
  for (const Kind& k : kKinds)
    if (control->inherits(k.qtClass)) return QString::fromLatin1(k.name);
  if (auto* label = qobject_cast<const QLabel*>(control))
    return label->pixmap().isNull() ? "TLabel" : "TImage";
  if (auto* frame = qobject_cast<const QFrame*>(control))
    return frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine ? "TBevel"
                                                                                        : "TPanel";
  if (control->isWindow()) return "TForm";
  if (IsPage(control)) return "TTabSheet";
  return "TPanel";
}

QList<QWidget*> ElementListControls(QWidget* focus) {
  QList<QWidget*> controls;
  if (!focus) return controls;
  while (!focus->isWindow() && focus->parentWidget() &&
         focus->parentWidget()->focusProxy() == focus)
    focus = focus->parentWidget();
  for (QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (w->isWindow() || !w->objectName().startsWith("qt_")) controls << w;
  return controls;
}

TwndLstForm::TwndLstForm(QWidget* parent) : QDialog(parent) {
  setObjectName("wndLstForm");
  setWindowTitle("Elemlista");
  setFixedSize(296, 405);
  ControlList = new QListWidget(this);
  ControlList->setObjectName("ControlList");
  ControlList->setGeometry(4, 4, 288, 356);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(4, 364, 288, 2);
  btnOk = new QPushButton("&Vágólap", this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(128, 373, 75, 25);
  btnOk->setDefault(true);
  btnCancel = new QPushButton("&Mégsem", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(212, 373, 75, 25);
  connect(btnOk, &QPushButton::clicked, this, &TwndLstForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

void TwndLstForm::AddControl(QWidget* control) {
  auto* item = new QListWidgetItem(
      QString("%1 => %2").arg(control->objectName(), ControlClassName(control)));
  item->setData(Qt::UserRole, QVariant::fromValue(QPointer<QWidget>(control)));
  ControlList->addItem(item);
}

QWidget* TwndLstForm::ControlAt(int row) const {
  // item() gives null for a row outside the list, which ends in the same nullptr as a destroyed
  // control.
  QListWidgetItem* item = ControlList->item(row);
  return item ? item->data(Qt::UserRole).value<QPointer<QWidget>>().data() : nullptr;
}

void TwndLstForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ControlList->setFocus();
}

void TwndLstForm::btnOkClick() {
  const QList<QListWidgetItem*> chosen = ControlList->selectedItems();
  if (!chosen.isEmpty()) {
    // The control painted with all its children, whether the screen shows it or not.
    if (QWidget* control = ControlAt(ControlList->row(chosen.first())))
      QGuiApplication::clipboard()->setPixmap(control->grab());
  }
  // The dialog closes as accepted even with no selection or a vanished control; the clipboard then
  // keeps its content.
  accept();
}

}  // namespace plq
