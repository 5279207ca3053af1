// The wizard: the part of plq that needs Qt's window libraries. It is built as a module that
// the program carries inside itself and loads only when a window is asked for, so the modes
// without a window (a nightly run above all) map none of those libraries.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

#include "app/wizard/single_instance.h"
#include "app/wizard/wizard_entry.h"
#include "gui/application.h"
#include "gui/main_form.h"
#include "platform/stop_request.h"
#include "run/run_end.h"
#include "run/texts.h"
#include "run/update_run.h"
#include "settings/updater_program.h"

namespace {

// The display that cannot be opened: one Hungarian line and status 2, not Qt's English lines
// and an abort.
[[noreturn]] void NoDisplay() {
  std::cerr << "plq: " << plq::texts::kNoDisplay << std::endl;
  std::_Exit(plq::kExitUsage);
}

// While the application connects to the display: its failure is told as NoDisplay does.
QtMessageHandler qtHandler = nullptr;
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) NoDisplay();
  if (context.category && std::string_view(context.category).starts_with("qt.qpa")) return;
  if (qtHandler) qtHandler(type, context, message);
}

int RunWizard(int argc, char** argv, plq::SingleInstance& instance) {
  qtHandler = qInstallMessageHandler(OnQtMessage);
  plq::PlqApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  instance.Listen();
  try {
    plq::TmainForm form;
    form.runUpdate = plq::RunUpdate;
    // SIGTERM, SIGINT, SIGHUP: a run stops itself at its next safe point; then, or at once
    // when none works, the wizard closes as its Kilép does (a box shown closes with it).
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&form] {
      if (plq::StopSignal() != 0 && !form.Running()) QApplication::closeAllWindows();
    });
    stopWatch.start(100);
    form.show();
    app.exec();
  } catch (...) {
    plq::HandleException(std::current_exception());
  }
  const int signal = plq::StopSignal();
  return signal ? plq::kExitSignalBase + signal : 0;
}

}  // namespace

extern "C" int plq_wizard_main(int argc, char** argv) {
  plq::SingleInstance instance;
  if (!instance.Acquire()) {
    // Another copy runs: tell it, and end without a window.
    QCoreApplication core(argc, argv);
    instance.NotifyRunning();
    return 0;
  }
  // Before anything else: a run of this updater that was interrupted is undone now, not only
  // when the user starts the next one.
  plq::RecoverAtStart(plq::UpdaterProgramFolder());
  return RunWizard(argc, argv, instance);
}
