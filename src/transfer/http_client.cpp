#include "transfer/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

std::string RangeText(const HttpRange& range) {
  if (range.first < 0) return std::to_string(range.first);  // "-N": the last N bytes
  std::string text = std::to_string(range.first) + "-" +
                     (range.last >= 0 ? std::to_string(range.last) : std::string());
  for (const auto& [first, last] : range.more)
    text += "," + std::to_string(first) + "-" + std::to_string(last);
  return text;
}

HttpAnswer ReadAnswer(const CurlEasy& easy) {
  HttpAnswer answer;
  answer.status = easy.ResponseCode();
  answer.etag = easy.Header("ETag");
  answer.lastModified = easy.Header("Last-Modified");
  answer.contentType = easy.Header("Content-Type");
  if (answer.status == 206) {
    if (const auto range = ReadContentRange(easy.Header("Content-Range"))) {
      answer.first = static_cast<std::int64_t>(range->first);
      answer.total = range->total;
    }
  } else {
    answer.total = easy.Info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
  }
  return answer;
}

// Tells the caller what the answer says before its body goes on; the body of an answer
// outside 2xx (a redirect's page) reaches no one.
class AnswerSink : public TransferSink {
 public:
  AnswerSink(const CurlEasy& easy, TransferSink* inner,
             const std::function<void(const HttpAnswer&)>& onAnswer)
      : easy_(easy), inner_(inner), onAnswer_(onAnswer) {}
  void Write(const char* data, std::size_t size) override {
    if (!Tell()) return;
    if (inner_) inner_->Write(data, size);
  }
  // True when the answer is a 2xx one (told to the caller once).
  bool Tell() {
    if (!told_) {
      told_ = true;
      const HttpAnswer answer = ReadAnswer(easy_);
      success_ = answer.status >= 200 && answer.status <= 299;
      if (success_) onAnswer_(answer);
    }
    return success_;
  }

 private:
  const CurlEasy& easy_;
  TransferSink* inner_;
  const std::function<void(const HttpAnswer&)>& onAnswer_;
  bool told_ = false;
  bool success_ = false;
};

}  // namespace

std::optional<ContentRange> ReadContentRange(const std::string& value) {
  unsigned long long first = 0, last = 0;
  char total[32] = "";
  if (std::sscanf(value.c_str(), " bytes %llu-%llu/%31s", &first, &last, total) < 2)
    return std::nullopt;
  ContentRange range{first, last, -1};
  if (total[0] != '*' && total[0] != '\0') range.total = std::atoll(total);
  return range;
}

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
                         const TransferProgress& progress, const HttpRange* range,
                         const std::function<void(const HttpAnswer&)>* onAnswer) {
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
  CurlList rangeHeaders;
  // From the first byte to the end is no range at all: a plain GET.
  if (range && (range->first != 0 || range->last >= 0)) {
    easy.Set(CURLOPT_RANGE, RangeText(*range));
    if (!range->ifRange.empty()) {
      rangeHeaders.Append("Accept: text/html, */*");
      if (options_.connectionClose) rangeHeaders.Append("Connection: close");
      rangeHeaders.Append("If-Range: " + range->ifRange);
      easy.Set(CURLOPT_HTTPHEADER, rangeHeaders.get());
    }
  }
  // The range and its headers belong to this request only.
  struct Restore {
    CurlEasy& easy;
    curl_slist* headers;
    ~Restore() {
      curl_easy_setopt(easy.get(), CURLOPT_RANGE, nullptr);
      curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
    }
  };
  long status = 0;
  std::int64_t length = -1, received = -1;
  try {
    Restore restore{easy, headers_.get()};
    try {
      if (onAnswer) {
        AnswerSink answerSink(easy, sink, *onAnswer);
        easy.Perform(&answerSink, &progress);
        answerSink.Tell();  // an empty body has had no Write
      } else {
        easy.Perform(sink, &progress);
      }
    } catch (const NetError& e) {
      if (e.CurlCode() == CURLE_FILESIZE_EXCEEDED && maxBodySize >= 0)
        throw BodyTooLong(maxBodySize);
      throw;
    }
    status = easy.ResponseCode();
    length = easy.Info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
    received = easy.Info(CURLINFO_SIZE_DOWNLOAD_T);
  } catch (...) {
    // A broken answer leaves its connection in no known state: it is not used again.
    Disconnect();
    throw;
  }
  // A kept connection must be clean: a body that did not end where its length said leaves
  // the connection at an unknown place.
  if (!head && length >= 0 && received != length) Disconnect();
  if (status < 200 || status > 299)
    throw NetError("A kiszolgáló válasza: " + std::to_string(status) +
                       (status >= 300 && status < 400 ? " (átirányítás, nem követve)" : ""),
                   CURLE_OK, status);
}

void HttpClient::Get(const std::string& url, TransferSink& sink, const TransferProgress& progress) {
  Request(url, false, &sink, progress);
}

void HttpClient::GetRange(const std::string& url, const HttpRange& range, TransferSink& sink,
                          const TransferProgress& progress,
                          const std::function<void(const HttpAnswer&)>& onAnswer) {
  Request(url, false, &sink, progress, &range, &onAnswer);
}

void HttpClient::Head(const std::string& url, const TransferProgress& progress) {
  Request(url, true, nullptr, progress);
}

void HttpClient::Disconnect() {
  easy_.reset();
}

}  // namespace plq
