#pragma once
// Shared pieces of the transfer tests: a run host that keeps the log, the test servers, and
// a download client over temporary folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "settings/shared_settings.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "transfer/download_client.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq::test {

// A host that keeps the log and counts what the window would have done.
class TestHost : public RunHost {
 public:
  LogDocument& Log() override { return log; }
  void SetGaugeRange(std::int64_t, std::int64_t) override {}
  void SetGaugePosition(std::int64_t position) override { gauge.push_back(position); }
  // Throws Error("window closed") on the call numbered throwAtEvent (from 1; 0: never).
  void ProcessEvents() override {
    if (++events == throwAtEvent) throw Error("window closed");
  }
  void SetBusy(bool) override {}
  void ShowError(const std::string&, const std::string&) override {}

  // The log's lines, each prefixed with its kind: "I:" information, "E:" error, "E*:" bold
  // error, "I*:" bold information.
  std::vector<std::string> Lines() const;

  LogDocument log;
  std::vector<std::int64_t> gauge;
  int events = 0;
  int throwAtEvent = 0;
};

// One request as the test HTTP server logged it.
struct LoggedRequest {
  std::string method, path, cookie, userAgent, accept, range;
};

// The HTTP test server over `root`; `behaviours` is the JSON of its special paths. With
// `tls` it speaks HTTPS with that server certificate.
class HttpServer {
 public:
  explicit HttpServer(const std::filesystem::path& root, const std::string& behaviours = "{}",
                      const TestCertificates* tls = nullptr);
  int port() const { return process_->port(); }
  std::vector<LoggedRequest> Requests() const;
  // The body bytes the server has sent so far, all answers together.
  std::int64_t BytesSent() const;
  // How many bytes a "flood" answer to `path` handed to the socket before the client went
  // (waits until the server has logged it).
  std::int64_t FloodBytesSent(const std::string& path) const;

 private:
  TempDir state_;
  std::unique_ptr<ServerProcess> process_;
};

// The script folder of these tests.
std::string ScriptPath(const std::string& name);

// Writes a ZIP archive holding one entry.
void MakeZip(const std::string& archive, const std::string& entry, const std::string& content);

// Temporary updater folders, the wizard's state and a client over them. The source
// defaults to HTTP; tests change the state before building SourceLocation.
class DownloadTest : public ::testing::Test {
 protected:
  // Broken transfers are not retried unless a test sets pauses (service_.retryPauses).
  DownloadTest();
  void SetUp() override;

  // Files below the source root (the HTTP or FTP server's folder, or the folder source).
  std::filesystem::path SourceRoot() const { return dir_.path() / "source"; }

  TempDir dir_;
  TestHost host_;
  SharedSettings settings_;
  WizardState wizard_;
  ServiceConfig service_;
  std::unique_ptr<DownloadClient> client_;
};

}  // namespace plq::test
