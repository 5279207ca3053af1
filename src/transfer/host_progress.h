#pragma once
// Keeps the window alive while a transfer blocks its thread: a progress callback that lets
// the host process events and moves the gauge, at a modest rate.
#include <cstdint>
#include <string>

#include "transfer/transfer_sink.h"

namespace plq {

class RunHost;

// A callback that, at most every 100 ms, sets the gauge to gaugeStart plus the bytes
// received (never beyond gaugeStart + gaugeShare; the gauge is left alone when gaugeShare
// is 0), reports the bytes of `what` as a download step and lets the host process pending
// events. An empty `what` reports no step.
TransferProgress HostProgress(RunHost& host, std::int64_t gaugeStart, std::int64_t gaugeShare,
                              const std::string& what = {});

}  // namespace plq
