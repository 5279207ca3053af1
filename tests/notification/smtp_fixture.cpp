#include "smtp_fixture.h"

#include "support/test_ca.h"

namespace plq::test {

namespace {

// The CA and the server certificate, made once per test program: a certificate for the name
// "localhost" only, so reaching the server by another name must fail the host name check.
const std::filesystem::path& Certificates() {
  static TempDir dir;
  static bool made = false;
  if (!made) {
    MakeTestCertificates(dir.path(), "plq-test-ca", "DNS:localhost");
    made = true;
  }
  return dir.path();
}

}  // namespace

SmtpServer::SmtpServer(bool starttls) {
  const std::string certs = Certificates().string();
  const std::string d = dir_.path().string();
  std::vector<std::string> argv = {kSystemPython,
                                   (SourceDir() / "tests/notification/smtp_server.py").string(),
                                   "{portfile}",
                                   certs + "/server.pem",
                                   certs + "/server.key",
                                   d,
                                   kUser,
                                   kPassword};
  if (!starttls) argv.push_back("--no-starttls");
  server_ = std::make_unique<ServerProcess>(argv);
}

std::string SmtpServer::caFile() const {
  return (Certificates() / "ca.pem").string();
}

int SmtpServer::ReceivedCount() const {
  int n = 0;
  while (std::filesystem::exists(Received(n + 1))) ++n;
  return n;
}

ServiceConfig SmtpServer::Service() const {
  ServiceConfig s;
  s.smtpHost = "localhost";
  s.smtpPort = port();
  s.smtpCaFile = caFile();
  s.smtpUserName = kUser;
  s.smtpPassword = kPassword;
  s.notifySender = "kalvora@customer.test";
  s.notifyRecipient = "plq@vendor.test";
  return s;
}

}  // namespace plq::test
