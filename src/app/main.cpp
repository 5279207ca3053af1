// plq: the updater of Kalvora HR installations. Without arguments it is the wizard.
// This part needs no window library: the wizard is a module loaded only when it starts.
#include <cstdlib>
#include <iostream>

#include "app/unattended.h"
#include "app/wizard_module.h"
#include "platform/stop_request.h"
#include "platform/time_zone.h"
#include "run/run_end.h"
#include "run/texts.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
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
  if (!HasDisplay()) {
    // One Hungarian line and status 2, before any window library is loaded.
    std::cerr << "plq: " << plq::texts::kNoDisplay << std::endl;
    return plq::kExitUsage;
  }
  return plq::RunWizardModule(argc, argv);
}
