#pragma once
// Small real PNG pictures for document fixtures, written with zlib.
#include <cstdint>
#include <string>

namespace plq::test {

// A width x height RGB picture: a filled rectangle of `rgb` (0xRRGGBB) with a darker frame.
std::string MakePng(int width, int height, std::uint32_t rgb);

}  // namespace plq::test
