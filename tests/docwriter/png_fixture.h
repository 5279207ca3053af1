#pragma once
// Small real PNG pictures for document fixtures, written with zlib.
#include <cstdint>
#include <string>

namespace plq::test {

// A width x height RGB picture: a filled rectangle of `rgb` (0xRRGGBB) with a darker frame.
// A non-zero `noise` seeds pixel noise that does not compress, as the worst case of a picture.
std::string MakePng(int width, int height, std::uint32_t rgb, std::uint32_t noise = 0);

}  // namespace plq::test
