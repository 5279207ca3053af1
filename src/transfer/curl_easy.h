#pragma once
// The one wrapper of libcurl: process-wide initialisation, RAII handles, and the conversion
// of libcurl's error codes into NetError with libcurl's own message. HTTP, FTP and SMTP
// build on these; nothing outside src/transfer sees a raw handle.
#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "transfer/net_error.h"
#include "transfer/transfer_sink.h"

namespace plq {

// Initialises libcurl once per process (safe to call from anywhere, any number of times).
// Throws NetError when libcurl cannot start.
void CurlGlobalInit();

// Deleter that hands a libcurl object back to its libcurl free function.
template <auto FreeFunction>
struct CurlFree {
  template <typename T>
  void operator()(T* object) const {
    FreeFunction(object);
  }
};

// A list of text lines handed to libcurl (headers, mail recipients).
class CurlList {
 public:
  void Append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlFree<curl_slist_free_all>> list_;
};

// Data shared between easy handles that outlives each of them (the HTTP cookies).
class CurlShare {
 public:
  explicit CurlShare(curl_lock_data data);
  CURLSH* get() const { return share_.get(); }

 private:
  std::unique_ptr<CURLSH, CurlFree<curl_share_cleanup>> share_;
};

// One easy handle: its options, and one request at a time. Destroying it closes its
// connections.
class CurlEasy {
 public:
  CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  // Sets an option; throws NetError when libcurl refuses it. Integer options take long.
  template <typename T>
  void Set(CURLoption option, T value) {
    static_assert(!std::is_class_v<T>, "pass text as const char*");
    static_assert(!std::is_same_v<T, int> && !std::is_same_v<T, bool>, "libcurl takes long");
    Check(curl_easy_setopt(handle_.get(), option, value));
  }
  void Set(CURLoption option, const std::string& text) { Set(option, text.c_str()); }

  // Runs the request with the options set. The body goes to `sink` (discarded when null),
  // progress to `progress` (when set). An exception thrown by the sink or the progress
  // callback stops the transfer and is rethrown here unchanged; any other failure is a
  // NetError with libcurl's message.
  void Perform(TransferSink* sink = nullptr, const TransferProgress* progress = nullptr);

  // The last response code (HTTP status, FTP or SMTP reply), 0 when none.
  long ResponseCode() const;

  // The last value of the answer's header `name` ("" when there is none). Usable from the
  // moment the headers have arrived, inside a sink's Write too.
  std::string Header(const char* name) const;
  // A size or offset libcurl reports (CURLINFO_..._T); -1 when it is not known.
  std::int64_t Info(CURLINFO info) const;

  // True when the connection kept from the last request has something to read (bytes the
  // server sent beyond its answer, or its close): nothing read from it could be trusted as
  // the answer to the next request.
  bool IdleConnectionHasBytes() const;

  // For other wrappers of this module that need the handle itself (MIME parts).
  CURL* get() const { return handle_.get(); }

 private:
  void Check(CURLcode code) const;

  std::unique_ptr<CURL, CurlFree<curl_easy_cleanup>> handle_;
  std::unique_ptr<char[]> errorBuffer_;
};

}  // namespace plq
