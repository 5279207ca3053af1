#pragma once
// zlib's deflate and inflate over whole buffers; the streams are ended whatever happens.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace plq {

// A zlib failure: its code (Z_DATA_ERROR ...) and zlib's own words for it. atStart says
// that the stream could not even be set up (no data was looked at).
class ZlibError : public Error {
 public:
  ZlibError(int code, std::string detail, bool atStart);
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }
  bool atStart() const { return atStart_; }

 private:
  int code_;
  std::string detail_;
  bool atStart_;
};

// A zlib stream (RFC 1950) of `data`; level 1 (fastest) to 9 (smallest).
std::string Deflate(std::string_view data, int level);
// The bytes of the zlib stream `stream`; throws ZlibError when it is not one, or ends early.
// sizeHint, when known, saves growing the result.
std::string Inflate(std::string_view stream, std::size_t sizeHint = 0);

}  // namespace plq
