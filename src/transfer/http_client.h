#pragma once
// The HTTP client: one long-lived object whose cookies last for the program's lifetime,
// and whose proxy parameters are applied to each request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// What an answer says about its body, known before the body's first byte.
struct HttpAnswer {
  long status = 0;
  std::string etag, lastModified;
  std::string contentType;  // "multipart/byteranges; boundary=..." for several ranges
  std::int64_t first = 0;   // where the body begins in the file (Content-Range; 0 for a 200)
  std::int64_t total = -1;  // the whole file's size; -1 when the answer does not say
};

// A Content-Range value, "bytes FIRST-LAST/TOTAL" (TOTAL may be "*" or missing); nullopt
// for any other text. `total` is -1 where the value does not say.
struct ContentRange {
  std::uint64_t first = 0, last = 0;
  std::int64_t total = -1;
};
std::optional<ContentRange> ReadContentRange(const std::string& value);

// Part of a file to ask for: bytes `first` to `last` (inclusive; -1: to the end), or with a
// negative `first` the last -first bytes. With `ifRange` (an ETag or a Last-Modified date)
// the server sends the whole file instead when it is no longer that version. `more` asks
// for further ranges ([first, last] pairs) in the same request: the server answers them as
// one multipart body, or ignores them.
struct HttpRange {
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::string ifRange;
  std::vector<std::pair<std::int64_t, std::int64_t>> more;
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
  // GET of part of `url` into `sink`; throws as Get does. `onAnswer` hears what the answer
  // says about its body before the first byte reaches the sink (or after the transfer, for
  // an empty body); it may throw to stop the transfer. A server that ignores the range
  // answers 200 with the whole file: the sink gets that.
  void GetRange(const std::string& url, const HttpRange& range, TransferSink& sink,
                const TransferProgress& progress,
                const std::function<void(const HttpAnswer&)>& onAnswer);
  // HEAD of `url`; throws as Get does.
  void Head(const std::string& url, const TransferProgress& progress = {});
  // Closes the open connection; cookies stay.
  void Disconnect();

  // Changes how long a transfer may receive nothing before it fails.
  void SetStallLimit(std::chrono::seconds limit) { options_.stallLimit = limit; }

 private:
  void Request(const std::string& url, bool head, TransferSink* sink,
               const TransferProgress& progress, const HttpRange* range = nullptr,
               const std::function<void(const HttpAnswer&)>* onAnswer = nullptr);
  CurlEasy& Handle();

  HttpOptions options_;
  CurlShare cookies_;  // declared before the handle: it must outlive it
  CurlList headers_;
  std::unique_ptr<CurlEasy> easy_;
};

}  // namespace plq
