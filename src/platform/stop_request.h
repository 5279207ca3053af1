#pragma once
// A stop asked for by SIGTERM, SIGINT or SIGHUP (systemctl stop, a shutdown, Ctrl-C, a closed
// terminal). The signals never interrupt anything: a watcher thread notes the first one, and
// the work checks for it at its safe points, where it ends as a failed step would.
namespace plq {

// Thrown at a safe point after a stop was asked for. Deliberately no std::exception: no
// handler of ordinary errors may take it for a failed download or step.
struct StopRequest {};

// Blocks the three signals in every thread and starts the thread that waits for them. Call
// first in main, before any other thread exists (threads inherit the blocked set).
void WatchStopSignals();

// The first stop signal received, or 0.
int StopSignal();

// Notes a stop as a signal would (also for tests); the first one stays.
void RequestStop(int signal);

// Forgets a stop (tests run many stops in one process).
void ClearStopRequest();

// Throws StopRequest when a stop was asked for.
void CheckStop();

// The signal's name ("SIGTERM").
const char* SignalName(int signal);

}  // namespace plq
