#include "gui/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>

#include "platform/error.h"

namespace plq {

QString ApplicationTitle() {
  return QStringLiteral("Kalvora Frissítő");
}

PlqApplication::PlqApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // No display name: the window system would append it to every window's title, and the
  // boxes' captions are their own ("Figyelem!"). Each window sets its title itself.
  setApplicationName(QStringLiteral("plq"));
  // Every text of the program is Hungarian, whatever the desktop's language: Qt's dialogs
  // and buttons too. Without the translations installed they stay as Qt has them.
  const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
  QLocale::setDefault(hungarian);
  if (qtTexts_.load(hungarian, QStringLiteral("qt"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(&qtTexts_);
}

bool PlqApplication::notify(QObject* receiver, QEvent* event) {
  // Qt cannot pass exceptions through its event loop: catch them at delivery.
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void ShowStandardError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

void HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SilentAbort&) {
    // Its failure is already reported.
  } catch (const std::exception& e) {
    ShowStandardError(QString::fromUtf8(MessageOf(e).c_str()));
  } catch (...) {
    ShowStandardError(QStringLiteral("Ismeretlen hiba"));
  }
}

}  // namespace plq
