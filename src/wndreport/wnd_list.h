#pragma once
// TwndLstForm: the element list (Shift+F12): the focused control and its parents up to the
// window; "&Vágólap" copies the chosen control's picture to the clipboard.
#include <QDialog>
#include <QList>

class QListWidget;
class QPushButton;

namespace plq {

// The class name the element list shows: the program's own classes by their name (TmainForm,
// TvzScreen), the toolkit's controls by the kind of control they are (TPageControl,
// TTabSheet, TCheckBox ...), as the window's design names them; a "className" property wins.
QString ControlClassName(const QWidget* control);

// The controls the element list names, from `focus` up to its window: a part that hands its
// focus on for a control of its own (the edit box of a folder field) stands for that control,
// and the toolkit's inner parts ("qt_..." names) are left out.
QList<QWidget*> ElementListControls(QWidget* focus);

class TwndLstForm : public QDialog {
  Q_OBJECT

 public:
  explicit TwndLstForm(QWidget* parent = nullptr);

  // One entry "name => class" carrying the control.
  void AddControl(QWidget* control);
  // The control an entry carries (nullptr when it is gone).
  QWidget* ControlAt(int row) const;

  QListWidget* ControlList;
  QPushButton *btnOk, *btnCancel;

 public slots:
  void btnOkClick();

 protected:
  // FormShow: the list gets the focus.
  void showEvent(QShowEvent* event) override;
};

}  // namespace plq
