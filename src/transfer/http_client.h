#pragma once
// The HTTP client: one long-lived object whose cookies last for the program's lifetime,
// and whose proxy parameters are applied to each request.
#include <chrono>
#include <memory>
#include <string>

#include "transfer/curl_easy.h"

namespace plq {

// The HTTP client's five proxy parameters. An empty host means no proxy: requests go
// direct (the environment's proxy variables are not used either).
struct ProxyParams {
  std::string host;
  int port = 0;
  std::string userName;
  std::string password;    // clear, in memory only
  bool basicAuth = false;  // credentials with every request; otherwise only when asked (407)
  bool operator==(const ProxyParams&) const = default;
};

// How a client behaves apart from its proxy.
struct HttpOptions {
  bool followRedirects = false;  // off: a 3xx answer fails the request
  long connectTimeoutMs = 0;     // 0: the system's default
  bool connectionClose = false;  // send "Connection: close"
  // A transfer that receives nothing for this long fails (a stalled server must not hang
  // the run).
  std::chrono::seconds stallLimit{120};
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();

  // Applied before every request; the page's fields are copied here first.
  ProxyParams proxy;
  // The CA file that verifies an "https://" server (empty: the system's CAs). The server's
  // certificate and host name are always verified.
  std::string caFile;
  // The largest body a GET may announce (Content-Length), -1 for any: a larger one is
  // refused before its body is read (BodyTooLong).
  std::int64_t maxBodySize = -1;

  // GET of `url` into `sink`. Throws NetError for a transport failure and for any answer
  // outside 2xx (a redirect too, unless redirects are followed); the sink then must not be
  // committed.
  void Get(const std::string& url, TransferSink& sink, const TransferProgress& progress = {});
  // HEAD of `url`; throws as Get does.
  void Head(const std::string& url, const TransferProgress& progress = {});
  // Closes the open connection; cookies stay.
  void Disconnect();

  // Changes how long a transfer may receive nothing before it fails.
  void SetStallLimit(std::chrono::seconds limit) { options_.stallLimit = limit; }

 private:
  void Request(const std::string& url, bool head, TransferSink* sink,
               const TransferProgress& progress);
  CurlEasy& Handle();

  HttpOptions options_;
  CurlShare cookies_;  // declared before the handle: it must outlive it
  CurlList headers_;
  std::unique_ptr<CurlEasy> easy_;
};

}  // namespace plq
