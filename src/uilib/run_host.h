#pragma once
// What the update run asks of whoever drives it: the wizard window or the terminal.
#include <cstdint>
#include <string>

namespace plq {

class LogDocument;

class RunHost {
 public:
  virtual ~RunHost() = default;
  // The run's log (the window's logScreen, or the terminal's document).
  virtual LogDocument& Log() = 0;
  // The gauge: range and position.
  virtual void SetGaugeRange(std::int64_t min, std::int64_t max) = 0;
  virtual void SetGaugePosition(std::int64_t position) = 0;
  // Let the window process pending events once (repaint, stay responsive).
  virtual void ProcessEvents() = 0;
  // Hourglass cursor on or off.
  virtual void SetBusy(bool busy) = 0;
  // The error box: caption from the message's text before ";", details after it.
  virtual void ShowError(const std::string& message, const std::string& details) = 0;
};

}  // namespace plq
