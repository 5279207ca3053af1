#pragma once
// TwndLstForm: the element list (Shift+F12): the focused control and its parents up to the
// window; "&Vágólap" copies the chosen control's picture to the clipboard.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace plq {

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
