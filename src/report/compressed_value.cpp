/*
 * Strips a marker from a blob value and inflates the rest in place, turning zlib failures into
 * Error; encoding changes nothing.
 */
#include "report/compressed_value.h"

#include <string_view>

#include "platform/error.h"
#include "platform/format_text.h"
#include "platform/zlib_stream.h"
#include "report/texts.h"

namespace plq {
namespace {

// The explicit length keeps the leading zero byte from ending the literal at once.
constexpr std::string_view kMarker{"\0ZIP\0", 5};

}  // namespace

void DecodeBlob(std::string& value) {
  if (value.size() < kMarker.size() + 1) return;
  if (std::string_view(value).substr(0, kMarker.size()) != kMarker) return;
  try {
    value = Inflate(std::string_view(value).substr(kMarker.size()));
  } catch (const ZlibError& e) {
    if (e.atStart()) throw Error(Fmt(texts::kInflateFailed, e.detail()));
    throw Error(Fmt(texts::kInflateFailedCode, e.detail(), e.code()));
  }
}

void EncodeBlob(std::string&) {}

}  // namespace plq
