/*
 * Builds a callback that carries its own time of last report, so separate transfers are throttled
 * independently; it holds the host by reference, which must outlive it.
 */
#include "transfer/host_progress.h"

#include <algorithm>
#include <chrono>

#include "uilib/run_host.h"

namespace plq {

TransferProgress HostProgress(RunHost& host, std::int64_t gaugeStart, std::int64_t gaugeShare,
                              const std::string& what) {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(100);
  return [&host, gaugeStart, gaugeShare, what, last = Clock::time_point{}](
             std::int64_t received, std::int64_t expected) mutable {
    const auto now = Clock::now();
    // A call inside the interval is dropped, not deferred, so the final byte count may go
    // unreported.
    if (now - last < kInterval) return;
    last = now;
    if (gaugeShare > 0)
      host.SetGaugePosition(gaugeStart + std::clamp<std::int64_t>(received, 0, gaugeShare));
    if (!what.empty()) host.StepProgress(StepKind::Download, what, received, expected);
    host.ProcessEvents();
  };
}

}  // namespace plq
