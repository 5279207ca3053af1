#pragma once
// What the update run asks of whoever drives it: the wizard window or the terminal.
#include <cstdint>
#include <optional>
#include <string>

namespace plq {

class LogDocument;

// The long steps whose progress a terminal shows.
enum class StepKind { Download, Unpack, Backup };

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
  // A long step moved: `done` of `total` bytes of `what` (total 0 when unknown). The window
  // has its gauge and ignores this; a terminal draws a progress line.
  virtual void StepProgress(StepKind /*kind*/, const std::string& /*what*/, std::int64_t /*done*/,
                            std::int64_t /*total*/) {}
  // The step ended, whichever way: its progress disappears.
  virtual void StepEnded() {}
  // A warning with "go on" and "stop" (the window's message box; ";" breaks the text's line,
  // `details` fold out): true to go on. A host that cannot ask (the terminal) gives nothing,
  // and the run follows its settings instead.
  virtual std::optional<bool> AskToGoOn(const std::string& /*text*/,
                                        const std::string& /*details*/) {
    return std::nullopt;
  }
};

}  // namespace plq
