#pragma once
// The network client's error: a failed HTTP, FTP or SMTP exchange. Its own type so that the
// run can tell a network failure (for instance an unusable proxy) from any other error.
#include <string>

#include "platform/error.h"

namespace plq {

class NetError : public Error {
 public:
  // `message` is libcurl's own text (or the server's status); `curlCode` is the CURLcode
  // (0 when the transfer itself succeeded but its answer was refused); `status` the last
  // HTTP or FTP response code, 0 when none arrived.
  NetError(const std::string& message, int curlCode, long status)
      : Error(message), curlCode_(curlCode), status_(status) {}
  int CurlCode() const { return curlCode_; }
  long Status() const { return status_; }

 private:
  int curlCode_;
  long status_;
};

}  // namespace plq
