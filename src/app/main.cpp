// plq: the updater of Kalvora HR installations. Without arguments it is the wizard.
#include <QCoreApplication>

#include "app/single_instance.h"
#include "app/unattended.h"
#include "gui/application.h"
#include "gui/main_form.h"
#include "platform/stop_request.h"
#include "platform/time_zone.h"
#include "run/update_run.h"
#include "settings/updater_program.h"

namespace {

int RunWizard(int argc, char** argv, plq::SingleInstance& instance) {
  plq::PlqApplication app(argc, argv);
  instance.Listen();
  try {
    plq::TmainForm form;
    form.runUpdate = plq::RunUpdate;
    form.show();
    app.exec();
  } catch (...) {
    plq::HandleException(std::current_exception());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: every thread then leaves SIGTERM, SIGINT and SIGHUP to the
  // watcher, and work stops at its next safe point.
  plq::WatchStopSignals();
  plq::ReadLocalTimeZoneOnce();
  // The command line first: nothing is shown before it is understood, and the modes
  // without a window (--unattended, --help ...) end here.
  if (int status = 0; plq::RunWithoutWindow(argc, argv, status)) return status;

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
