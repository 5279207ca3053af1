/*
 * Shows a list of controls and copies a picture of the selected one to the clipboard. The caller
 * fills the list through AddControl, which stores a guarded pointer in the entry itself, so the
 * row is the only key needed to find the control again. The button handler goes from the selected
 * entry to its row, and through ControlAt to the live widget.
 */
#include "wndreport/wnd_list.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace plq {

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
  // The class name as a user reads it, without the program's namespace.
  const QString className = QString(control->metaObject()->className()).section("::", -1);
  auto* item = new QListWidgetItem(QString("%1 => %2").arg(control->objectName(), className));
  // QPointer turns null when the control is destroyed, so an entry that outlives its control
  // yields nullptr, not a dangling pointer.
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
