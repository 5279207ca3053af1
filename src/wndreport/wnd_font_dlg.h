#pragma once
// TWndFontDlg: the settings dialog's font dialog, with the font's colour. What the user leaves
// untouched stays exactly as it was, even a family this machine lacks.
#include <QDialog>

#include "wndreport/rep_types.h"

class QComboBox;
class QFontDialog;
class QPushButton;

namespace plq {

class TWndFontDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TWndFontDlg(const TRepFont& font, QWidget* parent = nullptr);

  // The font as chosen: the original with only what the user changed.
  TRepFont Chosen() const;

  QFontDialog* FontPanel;
  // The colours a document can hold, and the font's own when it is another.
  QComboBox* cbColor;
  QPushButton *btnOk, *btnCancel;

 private:
  TRepFont original_;

  QFont shown_;  // the panel's font before any change: a missing family shows as another
};

}  // namespace plq
