#include "transfer/http_client.h"

#include <algorithm>

#include "transfer/transfer_bounds.h"

namespace plq {

namespace {

constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kMaxRedirects = 15;

void ApplyProxy(CurlEasy& easy, const ProxyParams& proxy) {
  // An explicit empty proxy also keeps libcurl from taking one from the environment.
  easy.Set(CURLOPT_PROXY, proxy.host);
  easy.Set(CURLOPT_NOPROXY, "");
  easy.Set(CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
  const bool credentials = !proxy.host.empty() && !proxy.userName.empty();
  easy.Set(CURLOPT_PROXYUSERNAME, credentials ? proxy.userName.c_str() : nullptr);
  easy.Set(CURLOPT_PROXYPASSWORD, credentials ? proxy.password.c_str() : nullptr);
  // Basic alone is sent with the first request; more than one method makes libcurl wait
  // for the proxy's 407 and answer it.
  easy.Set(CURLOPT_PROXYAUTH, proxy.basicAuth ? static_cast<unsigned long>(CURLAUTH_BASIC)
                                              : (CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(options), cookies_(CURL_LOCK_DATA_COOKIE) {
  headers_.Append("Accept: text/html, */*");
  if (options_.connectionClose) headers_.Append("Connection: close");
}

HttpClient::~HttpClient() = default;

CurlEasy& HttpClient::Handle() {
  if (easy_) return *easy_;
  auto easy = std::make_unique<CurlEasy>();
  easy->Set(CURLOPT_SHARE, cookies_.get());
  easy->Set(CURLOPT_COOKIEFILE, "");  // the cookie engine on, starting from no file
  easy->Set(CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
  easy->Set(CURLOPT_HTTPHEADER, headers_.get());
  easy->Set(CURLOPT_PROTOCOLS_STR, "http,https");
  easy->Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  easy->Set(CURLOPT_FOLLOWLOCATION, options_.followRedirects ? 1L : 0L);
  easy->Set(CURLOPT_MAXREDIRS, kMaxRedirects);
  easy->Set(CURLOPT_FAILONERROR, 1L);
  easy->Set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  easy_ = std::move(easy);
  return *easy_;
}

void HttpClient::Request(const std::string& url, bool head, TransferSink* sink,
                         const TransferProgress& progress) {
  // A server that sent more than its Content-Length left bytes that libcurl would take for
  // the start of the next answer: that connection ends, the next request opens a new one.
  if (easy_ && easy_->IdleConnectionHasBytes()) Disconnect();
  CurlEasy& easy = Handle();
  easy.Set(CURLOPT_URL, url);
  if (head)
    easy.Set(CURLOPT_NOBODY, 1L);
  else
    easy.Set(CURLOPT_HTTPGET, 1L);
  if (options_.connectTimeoutMs > 0) easy.Set(CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  easy.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  easy.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stallLimit.count()));
  ApplyProxy(easy, proxy);
  easy.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  easy.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) easy.Set(CURLOPT_CAINFO, caFile);
  easy.Set(CURLOPT_MAXFILESIZE_LARGE,
           static_cast<curl_off_t>(std::max<std::int64_t>(maxBodySize, 0)));
  try {
    easy.Perform(sink, &progress);
  } catch (const NetError& e) {
    if (e.CurlCode() == CURLE_FILESIZE_EXCEEDED && maxBodySize >= 0) throw BodyTooLong(maxBodySize);
    throw;
  }
  const long status = easy.ResponseCode();
  if (status < 200 || status > 299)
    throw NetError("A kiszolgáló válasza: " + std::to_string(status) +
                       (status >= 300 && status < 400 ? " (átirányítás, nem követve)" : ""),
                   CURLE_OK, status);
}

void HttpClient::Get(const std::string& url, TransferSink& sink, const TransferProgress& progress) {
  Request(url, false, &sink, progress);
}

void HttpClient::Head(const std::string& url, const TransferProgress& progress) {
  Request(url, true, nullptr, progress);
}

void HttpClient::Disconnect() {
  easy_.reset();
}

}  // namespace plq
