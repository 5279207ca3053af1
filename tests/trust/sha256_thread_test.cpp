// The digest worked out beside the thread that receives the bytes: whatever the pieces, it
// is the digest of the bytes as they were given, even when the giver's buffer is written
// again at once, and a digest dropped half-way leaves nothing waiting.
#include "trust/sha256_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trust/signing.h"

namespace plq {
namespace {

// Bytes that differ from piece to piece and from buffer to buffer.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

struct PieceCase {
  const char* name;
  std::size_t total, piece;
};

class Sha256ThreadPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Sha256ThreadPieces, GiveTheDigestOfTheBytesAsGiven) {
  const std::string bytes = Bytes(GetParam().total);
  Sha256Thread digest;
  // One buffer of the giver's, written again with the next piece as soon as it was given,
  // as a download's receive buffer is.
  std::vector<char> buffer(GetParam().piece);
  for (std::size_t at = 0; at < bytes.size(); at += GetParam().piece) {
    const std::size_t n = std::min(GetParam().piece, bytes.size() - at);
    bytes.copy(buffer.data(), n, at);
    digest.Update(buffer.data(), n);
    std::fill(buffer.begin(), buffer.end(), '\x5a');
  }
  EXPECT_EQ(digest.HexDigest(), Sha256Hex(bytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, Sha256ThreadPieces,
                         ::testing::Values(PieceCase{"Nothing", 0, 1}, PieceCase{"OneByte", 1, 1},
                                           PieceCase{"SmallPieces", 100000, 7},
                                           PieceCase{"ReceivePieces", 3 * 1024 * 1024 + 13,
                                                     16384 + 5},
                                           PieceCase{"ExactBuffers", 2 * 1024 * 1024, 256 * 1024},
                                           PieceCase{"OnePieceLargerThanAllBuffers",
                                                     5 * 1024 * 1024 + 1, 5 * 1024 * 1024 + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256Thread, ADigestDroppedHalfWayLeavesNothingWaiting) {
  const std::string bytes = Bytes(3 * 1024 * 1024);
  for (std::size_t given : {std::size_t{0}, std::size_t{1000}, bytes.size()}) {
    Sha256Thread digest;
    digest.Update(bytes.data(), given);
  }
  SUCCEED();
}

}  // namespace
}  // namespace plq
