#include "widgets/folder_dialog.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

#include "uilib/formats.h"

namespace plq {

namespace {

// The columns of the file system model: name, size, type, modification time.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

class FolderColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == kType) {
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
          files && files->isDir(mapToSource(index)))
        return QStringLiteral("Mappa");
    }
    if (role == Qt::DisplayRole && index.column() == kModified) {
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        const QDateTime time = files->lastModified(mapToSource(index));
        if (!time.isValid()) return QString();
        return QString::fromStdString(FormatDateTime(DateTime::FromUnix(time.toSecsSinceEpoch())));
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kTitles[] = {"Név", "Méret", "Típus", "Módosítva"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return QString::fromUtf8(kTitles[section]);
    return QIdentityProxyModel::headerData(section, orientation, role);
  }
};

}  // namespace

FolderDialog::FolderDialog(QWidget* parent, const QString& title, const QString& start)
    : QFileDialog(parent, title, start) {
  setObjectName("FolderDialog");
  // The toolkit's own dialog: a desktop's native one would not show the columns above.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setProxyModel(new FolderColumns(this));
  resize(640, 400);
}

void FolderDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  // The detail view: every column as wide as its texts, the name taking what is left.
  for (QTreeView* view : findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
  }
}

}  // namespace plq
