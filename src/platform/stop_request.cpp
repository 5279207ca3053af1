#include "platform/stop_request.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace plq {

namespace {

std::atomic<int> stopSignal{0};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

void WatchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = StopSignals();
    // Blocked here, a signal waits for sigwait below; no handler a library installs later
    // (the database client has its own) ever runs for it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) RequestStop(signal);
      }
    }).detach();
  });
}

int StopSignal() {
  return stopSignal.load();
}

void RequestStop(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

void ClearStopRequest() {
  stopSignal = 0;
}

void CheckStop() {
  if (stopSignal.load() == 0) {
    // A signal that came while the watcher had not yet taken it counts here already.
    const sigset_t set = StopSignals();
    const timespec now{0, 0};
    if (const int signal = sigtimedwait(&set, nullptr, &now); signal > 0) RequestStop(signal);
  }
  if (stopSignal.load() != 0) throw StopRequest{};
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "?";
  }
}

}  // namespace plq
