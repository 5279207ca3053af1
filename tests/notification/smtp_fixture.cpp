#include "smtp_fixture.h"

#include <cstdlib>
#include <stdexcept>

namespace plq::test {

namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// The CA and the server certificate, made once per test program.
const std::filesystem::path& Certificates() {
  static TempDir dir;
  static bool made = false;
  if (made) return dir.path();
  const std::string d = dir.path().string();
  // A CA, and a server certificate for the name "localhost" only: reaching the server by
  // another name must fail the host name check.
  Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=plq-test-ca -keyout " + d +
      "/ca.key -out " + d + "/ca.pem");
  Run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d + "/server.key -out " +
      d + "/server.csr");
  WriteFile(dir.path() / "ext.cnf", "subjectAltName=DNS:localhost\n");
  Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
  made = true;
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
