#pragma once
// The FTP client: passive, binary, IPv4, no proxy. One control connection serves the run
// until Disconnect.
#include <chrono>
#include <memory>
#include <string>

#include "transfer/curl_easy.h"

namespace plq {

// Where to log in. `host` may carry ":port" (21 without it).
struct FtpAccount {
  std::string host;
  std::string userName;
  std::string password;  // never shown or logged
};

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();

  // Logs in (or reuses the open connection), changes to `directory` (relative to the login
  // folder, "/" between levels) and retrieves `remotePath` under it into `sink`. Throws
  // NetError (a wrong password, a missing file or folder, a broken or stalled transfer).
  void Retrieve(const FtpAccount& account, const std::string& directory,
                const std::string& remotePath, TransferSink& sink,
                const TransferProgress& progress = {});
  // Closes the connection (QUIT).
  void Disconnect();

  // A transfer that receives nothing for this long fails.
  std::chrono::seconds stallLimit{120};

 private:
  std::unique_ptr<CurlEasy> easy_;
};

}  // namespace plq
