#pragma once
// Sample installation databases made by scripts/make-sample-db, isql runs, and a run host
// that records what the run shows.
#include <string>
#include <vector>

#include "support/command.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {
struct InstallationFacts;
}

namespace plq::test {

// Creates the sample database at path (embedded engine); fails the test on error.
void MakeSampleDb(const std::string& path, bool compressed, const std::string& grantUser = "");

// Runs SQL (UTF-8, converted to WIN1250) against the database with the embedded engine as
// SYSDBA; fails the test on error. env is put before the command ("NAME=value ...").
void RunIsql(const std::string& database, const std::string& sql, const std::string& env = "");

// Checks the facts that the sample database holds.
void ExpectSampleFacts(const InstallationFacts& facts);

// A run host that keeps the log and the error boxes it was asked to show.
class RecordingHost : public RunHost {
 public:
  struct ErrorBox {
    std::string message, details;
  };
  LogDocument log;
  std::vector<ErrorBox> errors;

  LogDocument& Log() override { return log; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t) override {}
  void ProcessEvents() override {}
  void SetBusy(bool) override {}
  void ShowError(const std::string& message, const std::string& details) override {
    errors.push_back({message, details});
  }
  // The log's paragraphs as plain lines.
  std::vector<std::string> Lines() const;
};

}  // namespace plq::test
