#include "transfer/curl_easy.h"

#include <poll.h>

#include <cstring>

#include "platform/stop_request.h"
#include "transfer/texts.h"

namespace plq {

namespace {

// The Hungarian sentence put before libcurl's own text.
const char* Sentence(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return texts::kNetUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return texts::kNetTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return texts::kNetNotTrusted;
    case CURLE_LOGIN_DENIED:
      return texts::kNetLoginFailed;
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return texts::kNetNoSuchFile;
    case CURLE_WRITE_ERROR:
      return texts::kNetLocalWrite;
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
      return texts::kNetStartFailed;
    default:
      return texts::kNetFailed;
  }
}

// libcurl's text for `code` behind its Hungarian sentence.
NetError CurlFailure(CURLcode code, const std::string& detail, long status) {
  return NetError(WithDetail(Sentence(code), detail), code, status);
}

// What the callbacks of one Perform call work with.
struct PerformContext {
  TransferSink* sink = nullptr;
  const TransferProgress* progress = nullptr;
  std::exception_ptr error;  // thrown by a callback; C code must not see it
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<PerformContext*>(user);
  const size_t bytes = size * count;
  try {
    if (context->sink) context->sink->Write(data, bytes);
    return bytes;
  } catch (...) {
    context->error = std::current_exception();
    // For an empty block 0 would mean success, so 1 is returned instead.
    return bytes == 0 ? 1 : 0;  // anything but `bytes` stops the transfer
  }
}

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
               curl_off_t) {
  auto* context = static_cast<PerformContext*>(user);
  // A stop ends the transfer here, at once, rather than when it is done.
  if (StopSignal() != 0) {
    context->error = std::make_exception_ptr(StopRequest{});
    return 1;
  }
  try {
    if (context->progress) (*context->progress)(downloadNow, downloadTotal);
    return 0;
  } catch (...) {
    context->error = std::current_exception();
    return 1;
  }
}

}  // namespace

void CurlGlobalInit() {
  // A function-local static runs the initialisation exactly once, even across threads.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  // The static keeps a failed result too: later calls throw again without a second attempt.
  if (result != CURLE_OK) throw CurlFailure(result, curl_easy_strerror(result), 0);
}

void CurlList::Append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
  // On failure the old list is unchanged and still owned by list_, so this check has to come
  // before the release.
  if (!grown) throw CurlFailure(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY), 0);
  // A reset without the release would free the very list that was just extended.
  list_.release();  // curl_slist_append returned the same list, now one longer
  list_.reset(grown);
}

CurlShare::CurlShare(curl_lock_data data) {
  CurlGlobalInit();
  share_.reset(curl_share_init());
  if (!share_) throw CurlFailure(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY), 0);
  const CURLSHcode result = curl_share_setopt(share_.get(), CURLSHOPT_SHARE, data);
  if (result != CURLSHE_OK) throw CurlFailure(CURLE_FAILED_INIT, curl_share_strerror(result), 0);
}

CurlEasy::CurlEasy() : errorBuffer_(new char[CURL_ERROR_SIZE]) {
  CurlGlobalInit();
  handle_.reset(curl_easy_init());
  if (!handle_) throw CurlFailure(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT), 0);
  // The new buffer is uninitialised, and Check, which each Set below calls, reads it as text when
  // an option fails.
  errorBuffer_[0] = '\0';
  Set(CURLOPT_ERRORBUFFER, errorBuffer_.get());
  // No signals: this is a library inside a program with its own handlers.
  Set(CURLOPT_NOSIGNAL, 1L);
}

void CurlEasy::Check(CURLcode code) const {
  if (code == CURLE_OK) return;
  const std::string message =
      errorBuffer_[0] != '\0' ? std::string(errorBuffer_.get()) : curl_easy_strerror(code);
  throw CurlFailure(code, message, ResponseCode());
}

void CurlEasy::Perform(TransferSink* sink, const TransferProgress* progress) {
  PerformContext context{sink, progress && *progress ? progress : nullptr, nullptr};
  Set(CURLOPT_WRITEFUNCTION, &OnWrite);
  Set(CURLOPT_WRITEDATA, static_cast<void*>(&context));
  // Always called (about once a second even when nothing arrives): it also looks for a stop.
  Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Set(CURLOPT_XFERINFODATA, static_cast<void*>(&context));
  Set(CURLOPT_NOPROGRESS, 0L);
  errorBuffer_[0] = '\0';
  const CURLcode result = curl_easy_perform(handle_.get());
  // The context dies with this call: leave no pointer to it behind.
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle_.get(), CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 1L);
  if (context.error) std::rethrow_exception(context.error);
  Check(result);
}

long CurlEasy::ResponseCode() const {
  long code = 0;
  if (curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

std::string CurlEasy::Header(const char* name) const {
  curl_header* header = nullptr;
  if (curl_easy_header(handle_.get(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header ||
      !header->value)
    return {};
  return header->value;
}

std::int64_t CurlEasy::Info(CURLINFO info) const {
  curl_off_t value = -1;
  if (curl_easy_getinfo(handle_.get(), info, &value) != CURLE_OK) return -1;
  return value;
}

bool CurlEasy::IdleConnectionHasBytes() const {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    return false;
  pollfd waiting{socket, POLLIN, 0};
  // The timeout of 0 asks without waiting. poll reports a hang-up or an error unasked, so a closed
  // connection counts as well as waiting bytes.
  return poll(&waiting, 1, 0) > 0;
}

}  // namespace plq
