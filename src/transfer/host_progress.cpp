#include "transfer/host_progress.h"

#include <algorithm>
#include <chrono>

#include "uilib/run_host.h"

namespace plq {

TransferProgress HostProgress(RunHost& host, std::int64_t gaugeStart, std::int64_t gaugeShare) {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(100);
  return [&host, gaugeStart, gaugeShare, last = Clock::time_point{}](std::int64_t received,
                                                                     std::int64_t) mutable {
    const auto now = Clock::now();
    if (now - last < kInterval) return;
    last = now;
    if (gaugeShare > 0)
      host.SetGaugePosition(gaugeStart + std::clamp<std::int64_t>(received, 0, gaugeShare));
    host.ProcessEvents();
  };
}

}  // namespace plq
