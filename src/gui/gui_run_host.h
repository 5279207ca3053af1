#pragma once
// The update run's host on top of the wizard window: logScreen's document, the gauge, the
// event loop, the busy cursor and the error box.
#include <cstdint>

#include "uilib/run_host.h"

namespace plq {

class TmainForm;

class GuiRunHost : public RunHost {
 public:
  explicit GuiRunHost(TmainForm& form);
  // Gives the cursor back if the run left it busy.
  ~GuiRunHost() override;
  GuiRunHost(const GuiRunHost&) = delete;
  GuiRunHost& operator=(const GuiRunHost&) = delete;

  LogDocument& Log() override;
  // The gauge takes any 64-bit range; positions are scaled when it exceeds the bar's.
  void SetGaugeRange(std::int64_t min, std::int64_t max) override;
  void SetGaugePosition(std::int64_t position) override;
  void ProcessEvents() override;
  void SetBusy(bool busy) override;
  // ErrorMsgEx with the details folded in.
  void ShowError(const std::string& message, const std::string& details) override;
  // The warning box with "&Tovább" and "&Mégsem" ("&Mégsem" the default).
  std::optional<bool> AskToGoOn(const std::string& text, const std::string& details) override;

 private:
  TmainForm& form_;
  std::int64_t min_ = 0, max_ = 100;
  int busy_ = 0;  // override cursors set by this host
};

}  // namespace plq
