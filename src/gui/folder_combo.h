#pragma once
// An editable folder field with a drop-down list and a browse button: the installation
// folder (its list holds the installations found) and the local source folder.
#include <QWidget>

class QComboBox;
class QToolButton;

namespace plq {

class FolderCombo : public QWidget {
  Q_OBJECT
 public:
  explicit FolderCombo(QWidget* parent = nullptr);

  QString Text() const;
  void SetText(const QString& text);
  // The list of offered folders.
  void ClearItems();
  void AddItem(const QString& folder);
  int ItemCount() const;
  void SelectItem(int index);
  // The editable box, for focus and keyboard input.
  QComboBox* Box() const { return box_; }
  QToolButton* BrowseButton() const { return browse_; }

 public slots:
  // The folder dialog, starting at the text; a chosen folder becomes the text (with "/").
  void BrowseForFolder();

 signals:
  // The browse button was pressed.
  void BrowseClicked();

 private:
  QComboBox* box_;
  QToolButton* browse_;
};

}  // namespace plq
