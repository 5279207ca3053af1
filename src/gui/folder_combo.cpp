/*
 * Combines an editable combo box with a browse button in one widget. Typed text is completed
 * against the file system's folders. Pressing the button just emits BrowseClicked; the dialog
 * opens when BrowseForFolder is called, and a chosen folder ends up in the text.
 */
#include "gui/folder_combo.h"

#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "uilib/file_util.h"
#include "widgets/folder_dialog.h"

namespace plq {

FolderCombo::FolderCombo(QWidget* parent)
    : QWidget(parent), box_(new QComboBox(this)), browse_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  box_->setEditable(true);
  // Pressing Enter would otherwise add the typed text to the offered folders.
  box_->setInsertPolicy(QComboBox::NoInsert);
  box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Incremental search over the folders of the file system.
  auto* model = new QFileSystemModel(this);
  model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model->setRootPath(QString());
  auto* completer = new QCompleter(model, this);
  // Inline completion puts the rest of the match into the field itself instead of opening a popup.
  completer->setCompletionMode(QCompleter::InlineCompletion);
  box_->setCompleter(completer);
  browse_->setText(QStringLiteral("…"));
  browse_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(box_);
  layout->addWidget(browse_);
  // Giving focus to this widget passes it on to the edit field.
  setFocusProxy(box_);
  connect(browse_, &QToolButton::clicked, this, &FolderCombo::BrowseClicked);
}

QString FolderCombo::Text() const {
  return box_->currentText();
}

void FolderCombo::SetText(const QString& text) {
  box_->setEditText(text);
}

void FolderCombo::ClearItems() {
  box_->clear();
}

void FolderCombo::AddItem(const QString& folder) {
  box_->addItem(folder, folder);
}

int FolderCombo::ItemCount() const {
  return box_->count();
}

void FolderCombo::SelectItem(int index) {
  box_->setCurrentIndex(index);
}

void FolderCombo::BrowseForFolder() {
  FolderDialog dialog(this, QStringLiteral("Mappa kiválasztása"), Text());
  // Cancelling, or accepting without a selection, leaves the text as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString folder = dialog.selectedFiles().first();
  if (!folder.isEmpty()) SetText(QString::fromStdString(PathWithSlash(folder.toStdString())));
}

}  // namespace plq
