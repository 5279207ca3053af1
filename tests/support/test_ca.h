#pragma once
// A certificate authority made for a test program with the openssl tool, and a server
// certificate it issued for the given host names.
#include <filesystem>
#include <string>

namespace plq::test {

struct TestCertificates {
  std::filesystem::path caFile;  // ca.pem: trusts the server
  std::filesystem::path serverCertificate, serverKey;
};

// Makes (in `folder`) a CA "CN=<caName>" and a server certificate whose subjectAltName is
// `altNames` ("DNS:localhost,DNS:plq.localhost"). Throws std::runtime_error.
TestCertificates MakeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& caName, const std::string& altNames);

}  // namespace plq::test
