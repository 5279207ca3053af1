#pragma once
// A real SMTP server on 127.0.0.1 for the tests: aiosmtpd with STARTTLS and AUTH LOGIN
// required, a certificate for "localhost" issued by a CA made for the test run.
#include <filesystem>
#include <memory>
#include <string>

#include "settings/shared_settings.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace plq::test {

class SmtpServer {
 public:
  // `starttls` false: a server that offers no STARTTLS at all.
  explicit SmtpServer(bool starttls = true);

  int port() const { return server_->port(); }
  // The CA file that makes the server's certificate trusted.
  std::string caFile() const;
  // The messages received so far, in order (mail1.eml, mail2.eml, ...).
  std::filesystem::path Received(int n) const {
    return dir_.path() / ("mail" + std::to_string(n) + ".eml");
  }
  int ReceivedCount() const;
  // A service configuration that reaches this server ("localhost", the CA, the account).
  ServiceConfig Service() const;

  static constexpr const char* kUser = "plq@vendor.test";
  static constexpr const char* kPassword = "Sm7pPassw0rdXyz";

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace plq::test
