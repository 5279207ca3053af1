#pragma once
// The program's folder browser (the wizard's source folder, the window report's work folder):
// the toolkit's own dialog, showing folders only, with its columns in the program's terms: the
// type "Mappa" and the modification time in the program-wide date format, wide enough to read.
#include <QFileDialog>

namespace plq {

class FolderDialog : public QFileDialog {
  Q_OBJECT

 public:
  FolderDialog(QWidget* parent, const QString& title, const QString& start);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace plq
