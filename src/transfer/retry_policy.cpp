/*
 * Sorts a failed transfer by its libcurl code into worth repeating or final; codes not listed
 * count as final.
 */
#include "transfer/retry_policy.h"

#include <curl/curl.h>

namespace plq {

bool IsTransient(const NetError& error) {
  switch (error.CurlCode()) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    case CURLE_HTTP_RETURNED_ERROR:
      // A 503 answer gives true, a 404 gives false.
      return error.Status() >= 500;
    default:
      return false;
  }
}

}  // namespace plq
