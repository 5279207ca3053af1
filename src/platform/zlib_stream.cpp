#include "platform/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace plq {
namespace {

std::string ZlibText(int code, const z_stream& z) {
  return z.msg ? z.msg : zError(code);
}

// Feeds `in` to zlib in pieces that fit its 32-bit counters.
void SetInput(z_stream& z, std::string_view& in) {
  const std::size_t piece = std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max());
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(piece);
  in.remove_prefix(piece);
}

// Makes room for at least some more output after `out`'s used part.
void SetOutput(z_stream& z, std::string& out, std::size_t& used) {
  if (out.size() - used < 4096) out.resize(std::max<std::size_t>(out.size() * 2, used + 16384));
  const std::size_t room =
      std::min<std::size_t>(out.size() - used, std::numeric_limits<uInt>::max());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
  z.avail_out = static_cast<uInt>(room);
}

// One z_stream, set up by `init` and ended by End whatever happens after.
template <int (*End)(z_streamp)>
class Stream {
 public:
  template <typename Init>
  explicit Stream(Init init) {
    if (int rc = init(&z_); rc != Z_OK) {
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      throw ZlibError(rc, ZlibText(rc, z_), true);
    }
  }
  ~Stream() { End(&z_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  z_stream& get() { return z_; }

 private:
  z_stream z_{};
};

// Feeds all of `in` through `step` (deflate or inflate, told whether all input is given)
// until the stream ends; the output grows as needed from sizeGuess.
template <typename Step>
std::string Pump(z_stream& z, std::string_view in, std::size_t sizeGuess, Step step) {
  std::string out(sizeGuess, '\0');
  std::size_t used = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) SetInput(z, in);
    SetOutput(z, out, used);
    const uInt room = z.avail_out;
    rc = step(in.empty());
    used += room - z.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw ZlibError(rc, ZlibText(rc, z), false);
  }
  out.resize(used);
  return out;
}

}  // namespace

ZlibError::ZlibError(int code, std::string detail, bool atStart)
    : Error(detail), code_(code), detail_(std::move(detail)), atStart_(atStart) {}

std::string Deflate(std::string_view data, int level) {
  Stream<deflateEnd> stream([level](z_streamp z) { return deflateInit(z, level); });
  z_stream& z = stream.get();
  const auto bound = deflateBound(&z, static_cast<uLong>(std::min<std::size_t>(
                                          data.size(), std::numeric_limits<uLong>::max())));
  std::string out = Pump(z, data, bound, [&z](bool allGiven) {
    return deflate(&z, allGiven ? Z_FINISH : Z_NO_FLUSH);
  });
  out.shrink_to_fit();
  return out;
}

std::string Inflate(std::string_view stream, std::size_t sizeHint) {
  Stream<inflateEnd> inflater([](z_streamp z) { return inflateInit(z); });
  z_stream& z = inflater.get();
  return Pump(z, stream, sizeHint, [&z](bool allGiven) {
    const int rc = inflate(&z, Z_NO_FLUSH);
    // No progress with all input taken: the stream ended before its end.
    return rc == Z_BUF_ERROR && allGiven && z.avail_in == 0 ? Z_DATA_ERROR : rc;
  });
}

}  // namespace plq
