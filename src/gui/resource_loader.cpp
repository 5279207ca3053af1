#include "gui/resource_loader.h"

#include <QFile>
#include <QLabel>

#include "gui/vz_screen.h"
#include "platform/error.h"

// The pictures and page texts live in the resources of this static library; a program links
// them only when they are registered in code (Q_INIT_RESOURCE must stand outside a namespace).
static void InitWizardResources() {
  Q_INIT_RESOURCE(plq);
}

namespace plq {

namespace {

void EnsureResources() {
  static const bool registered = (InitWizardResources(), true);
  (void)registered;
}

[[noreturn]] void Missing(const QString& path) {
  throw Error("A program erőforrása nem található: " + path.toStdString());
}

}  // namespace

std::string ResourceBytes(const QString& path) {
  EnsureResources();
  QFile file(":" + path);
  if (!file.open(QIODevice::ReadOnly)) Missing(path);
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), bytes.size());
}

QPixmap ResourcePixmap(const QString& path) {
  EnsureResources();
  QPixmap pixmap(":" + path);
  if (pixmap.isNull()) Missing(path);
  return pixmap;
}

void LoadJpegResource(QLabel& image, int number) {
  image.setPixmap(ResourcePixmap(QStringLiteral("/jpeg/%1").arg(number)));
}

void LoadRtfResource(TvzScreen& screen, int number) {
  screen.LoadRtf(ResourceBytes(QStringLiteral("/rtf/%1").arg(number)));
}

}  // namespace plq
