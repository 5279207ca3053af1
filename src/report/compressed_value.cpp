#include "report/compressed_value.h"

#include <zlib.h>

#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/format_text.h"
#include "report/texts.h"

namespace plq {
namespace {

constexpr std::string_view kMarker{"\0ZIP\0", 5};

struct InflateEnd {
  void operator()(z_stream* z) const {
    inflateEnd(z);
    delete z;
  }
};

[[noreturn]] void ThrowZlib(int code, const z_stream& z) {
  std::string text = z.msg ? z.msg : zError(code);
  throw Error(Fmt(texts::kInflateFailedCode, text, code));
}

}  // namespace

void DecodeBlob(std::string& value) {
  if (value.size() < kMarker.size() + 1) return;
  if (std::string_view(value).substr(0, kMarker.size()) != kMarker) return;

  std::unique_ptr<z_stream, InflateEnd> z(new z_stream{});
  if (int rc = inflateInit(z.get()); rc != Z_OK) {
    std::string text = zError(rc);
    delete z.release();  // not initialised: inflateEnd must not run
    throw Error(Fmt(texts::kInflateFailed, text));
  }
  const std::string_view in = std::string_view(value).substr(kMarker.size());
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z->avail_in = static_cast<uInt>(in.size());

  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z->next_out = reinterpret_cast<Bytef*>(chunk);
    z->avail_out = sizeof chunk;
    rc = inflate(z.get(), Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_BUF_ERROR here means the input ended before the stream did.
      ThrowZlib(rc == Z_BUF_ERROR ? Z_DATA_ERROR : rc, *z);
    }
    out.append(chunk, sizeof chunk - z->avail_out);
  }
  value = std::move(out);
}

void EncodeBlob(std::string&) {}

}  // namespace plq
