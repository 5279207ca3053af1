/*
 * Builds a PNG picture in memory: unpacked RGB rows go into one string, zlib packs them, and the
 * result follows the signature as framed chunks. MakePng makes the pixels, Chunk frames each part
 * through Put32, and no state outlasts a call, so equal arguments give equal pixels.
 */
#include "png_fixture.h"

#include <zlib.h>

#include <stdexcept>

namespace plq::test {

namespace {

// Most significant byte first, as PNG wants: 486 is 0x1E6 and gives 00 00 01 E6.
void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone but the CRC covers type and data, so those two are joined
// first.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

}  // namespace

std::string MakePng(int width, int height, std::uint32_t rgb, std::uint32_t noise) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      // The mask drops the bit that a channel's shift pushes into its neighbour: 0x010000 >> 1 is
      // 0x008000, masked to 0.
      std::uint32_t c = frame ? (rgb >> 1) & 0x7F7F7F : rgb;
      if (noise != 0) {
        noise ^= noise << 13;  // xorshift
        noise ^= noise >> 17;
        noise ^= noise << 5;
        c ^= noise & 0x3F3F3F;
      }
      raw += static_cast<char>(c >> 16);
      raw += static_cast<char>((c >> 8) & 0xFF);
      raw += static_cast<char>(c & 0xFF);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK)
    throw std::runtime_error("zlib cannot compress the picture");
  // compress2 has set size to the packed length; the rest of the bound is padding that must not
  // reach IDAT.
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace plq::test
