#pragma once
// TWndPrmForm: the report's settings dialog (Shift+F9). It shows the component's settings
// and writes them back only on "&Ok"; nothing is stored on disk.
#include <QDialog>
#include <array>
#include <functional>

#include "wndreport/rep_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace plq {

class TWndReport;

class TWndPrmForm : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: the first page, and every control filled from the component.
  explicit TWndPrmForm(TWndReport& report, QWidget* parent = nullptr);

  QTabWidget* PageControl;
  QComboBox* cbRepType;
  QCheckBox* cbAutoSave;
  QLineEdit* edWorkDir;
  QToolButton* btSelectDir;
  QComboBox* cbFileName;
  // cbImage, cbSheets, cbMenus, cbPopUp, cbTools, cbSpeeds, cbButtons, cbNotes, cbLinks,
  // in the order of the report items.
  std::array<QCheckBox*, 9> cbItems;
  QLineEdit *edTitle, *edSubject, *edAuthor, *edManager, *edKeywords, *edComments;
  // lbDefault ... lbLinksText, in the order of the fonts; each shows its font.
  std::array<QLabel*, FontCount> lbFonts;
  std::array<QColor, FontCount> fontColors;
  QPushButton *btnOk, *btnCancel;

 public slots:
  void btnOkClick();
  void cbAutoSaveClick();
  void btSelectDirClick();
  // The font dialog for the double-clicked sample label: its font and colour.
  void FontClick(QLabel* label);

 public:
  // Test seam: called with the font dialog or the folder browser once it is up; the hook
  // fills it and closes it as a user would. Empty to remove.
  static void SetDialogHook(std::function<void(QDialog&)> hook);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateGeneralPage();
  void CreateDocumentPage();
  void CreateSpecialPage();
  void FormCreate();
  TWndReport& report_;
};

}  // namespace plq
