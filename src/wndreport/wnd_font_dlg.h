#pragma once
// TWndFontDlg: the settings dialog's font dialog: family, style, size, effects and the colours
// a document can hold, with a sample in the font and colour chosen. The styles are the four a
// document's font has (regular, italic, bold, bold italic), named in Hungarian whatever the
// family's own style names. What the user leaves untouched stays exactly as it was, even a
// family this machine lacks.
#include <QDialog>

#include "wndreport/rep_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace plq {

class TWndFontDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TWndFontDlg(const TRepFont& font, QWidget* parent = nullptr);

  // The font the dialog shows at the moment (a missing family shows as its stand-in).
  QFont ShownFont() const;
  // The font as chosen: the original with only what the user changed.
  TRepFont Chosen() const;

  QLineEdit* edFamily;
  QListWidget* lbFamilies;
  // "Normál", "Dőlt", "Félkövér", "Félkövér dőlt".
  QListWidget* lbStyles;
  QLineEdit* edSize;
  QListWidget* lbSizes;
  QCheckBox *cbStrikeOut, *cbUnderline;
  // The colours of the word processor's colour table, and the font's own when it is another.
  QComboBox* cbColor;
  QLabel* lbSample;
  QPushButton *btnOk, *btnCancel;

 private:
  void ShowSample();

  TRepFont original_;
  QFont shown_;  // the dialog's font before any change
};

}  // namespace plq
