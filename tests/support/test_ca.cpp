/*
 * Makes a throwaway certificate authority and a localhost server certificate signed by it, by
 * running the openssl tool step by step. Each step reads files that an earlier one left in the
 * folder, so their order matters.
 */
#include "support/test_ca.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace plq::test {

namespace {

void Run(const std::string& command) {
  // The shell splits this text, so folder and names must hold no spaces or shell characters.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCertificates MakeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& caName, const std::string& altNames) {
  const std::string d = folder.string();
  Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + caName + " -keyout " + d +
      "/ca.key -out " + d + "/ca.pem");
  Run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d + "/server.key -out " +
      d + "/server.csr");
  // Must exist before the signing step, which takes the host names from it through -extfile.
  WriteFile(folder / "ext.cnf", "subjectAltName=" + altNames + "\n");
  Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

}  // namespace plq::test
