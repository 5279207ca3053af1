#pragma once
// The FTP client: passive, binary, IPv4, no proxy. One control connection serves the run
// until Disconnect.
#include <chrono>
#include <cstdint>
#include <functional>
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

// What the server says about the file, known before the body's first byte.
struct FtpAnswer {
  std::int64_t fileTime = -1;  // the file's modification time (MDTM), -1 when unknown
  std::int64_t total = -1;     // the whole file's size, -1 when unknown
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
  // Retrieve from byte `from` on (REST). `onAnswer` hears the file's time and size before
  // the first byte reaches the sink (after the transfer when nothing came); it may throw to
  // stop the transfer.
  void RetrieveFrom(const FtpAccount& account, const std::string& directory,
                    const std::string& remotePath, std::int64_t from, TransferSink& sink,
                    const TransferProgress& progress,
                    const std::function<void(const FtpAnswer&)>& onAnswer);
  // Closes the connection (QUIT).
  void Disconnect();

  // A transfer that receives nothing for this long fails.
  std::chrono::seconds stallLimit{120};

 private:
  CurlEasy& Prepare(const FtpAccount& account, const std::string& directory,
                    const std::string& remotePath);

  std::unique_ptr<CurlEasy> easy_;
};

}  // namespace plq
