#pragma once
// A host that shows nothing: the log is kept in its own document, everything else is ignored.
// For tools and benchmarks that drive the core without a window or a terminal.
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

class QuietRunHost : public RunHost {
 public:
  LogDocument& Log() override { return log_; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t) override {}
  void ProcessEvents() override {}
  void SetBusy(bool) override {}
  void ShowError(const std::string&, const std::string&) override {}

 private:
  LogDocument log_;
};

}  // namespace plq
