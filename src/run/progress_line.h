#pragma once
// The progress line of a terminal: one line on standard error that shows how far the current
// download or unpacking is (bytes, percentage, rate, time left), redrawn in place and wiped
// when the step ends or a log line is about to be written.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "uilib/run_host.h"

namespace plq {

// The text of the line: for example
// "download upd.0001.mod  1.5 MiB of 6.0 MiB  25%  512.0 KiB/s  0:09 left".
// `seconds` is the time since the step began; without a total only the bytes and the rate
// are shown, and without a measurable rate the time left is "--:--".
std::string FormatStepStatus(StepKind kind, const std::string& what, std::int64_t done,
                             std::int64_t total, double seconds);

class ProgressLine {
 public:
  // Draws on `out` (a terminal), never wider than `columns` - 1 characters so that the line
  // cannot wrap and leave a piece behind.
  ProgressLine(std::ostream& out, int columns);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The step moved. A new step (another kind or name) starts its own clock; the line is
  // redrawn at most ten times a second, and at once for a new step.
  void Update(StepKind kind, const std::string& what, std::int64_t done, std::int64_t total);
  // Wipes the line when it is shown; the step goes on (a log line is about to be written).
  void Clear();
  // The step ended: wipe the line and forget the step.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  std::size_t width_;
  bool inStep_ = false;
  StepKind kind_ = StepKind::Download;
  std::string what_;
  Clock::time_point started_;
  Clock::time_point drawn_;
  std::size_t shown_ = 0;  // characters of the line now on the terminal
};

}  // namespace plq
