#pragma once
// The application object: its title, and the standard error box that shows every error no
// handler caught, captioned with the title.
#include <QApplication>
#include <QString>
#include <QTranslator>

namespace plq {

// "Kalvora Frissítő": the task-bar text and the standard error box's caption.
QString ApplicationTitle();

class PlqApplication : public QApplication {
 public:
  PlqApplication(int& argc, char** argv);
  // Delivers events; an error that escapes a handler goes to the standard error box
  // (a silent abort ends its handler quietly), so the window stays open.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  // Qt's own texts (the folder dialog, the standard buttons) in Hungarian.
  QTranslator qtTexts_;
};

// The standard error box: the message with the application title as caption.
void ShowStandardError(const QString& message);

// Shows what escaped a handler: nothing for a silent abort, the box for anything else.
void HandleException(std::exception_ptr error);

}  // namespace plq
