// The zlib wrapper: whole buffers in and out, zlib's errors as ZlibError.
#include "platform/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace plq {
namespace {

std::string Noise(std::size_t size) {
  std::mt19937 random(7);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string Lines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "   FileName: m/file" + std::to_string(i) + ".dat\n";
  return s;
}

struct RoundTrip {
  const char* name;
  std::string data;
  int level;
};

class ZlibRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Output far beyond the first guess of its size, with and without a size hint.
TEST_P(ZlibRoundTripTest, InflateGivesBackWhatDeflateTook) {
  const std::string& data = GetParam().data;
  const std::string packed = Deflate(data, GetParam().level);
  EXPECT_EQ(Inflate(packed), data);
  EXPECT_EQ(Inflate(packed, data.size()), data);
  // A stream zlib's own one-shot call reads, too.
  std::string back(data.size(), '\0');
  uLongf size = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  back.resize(size);
  EXPECT_EQ(back, data);
}

INSTANTIATE_TEST_SUITE_P(Values, ZlibRoundTripTest,
                         ::testing::Values(RoundTrip{"Empty", "", 1}, RoundTrip{"OneByte", "x", 9},
                                           RoundTrip{"Noise", Noise(300000), 1},
                                           RoundTrip{"ManyLines", Lines(200000), 1},
                                           RoundTrip{"ManyLinesSmallest", Lines(20000), 9}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Damaged {
  const char* name;
  std::string stream;
  int code;
};

class ZlibDamagedTest : public ::testing::TestWithParam<Damaged> {};

TEST_P(ZlibDamagedTest, RaisesZlibsCodeAndWords) {
  try {
    Inflate(GetParam().stream);
    FAIL() << "no error";
  } catch (const ZlibError& e) {
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_FALSE(e.detail().empty());
    EXPECT_FALSE(e.atStart());
  }
}

std::string Truncated() {
  const std::string packed = Deflate(Lines(5000), 6);
  return packed.substr(0, packed.size() / 2);
}

std::string BadChecksum() {
  std::string packed = Deflate("abcdef", 6);
  packed.back() ^= 0x55;
  return packed;
}

INSTANTIATE_TEST_SUITE_P(Values, ZlibDamagedTest,
                         ::testing::Values(Damaged{"Empty", "", Z_DATA_ERROR},
                                           Damaged{"NotZlib", "this is not zlib", Z_DATA_ERROR},
                                           Damaged{"Truncated", Truncated(), Z_DATA_ERROR},
                                           Damaged{"BadChecksum", BadChecksum(), Z_DATA_ERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZlibDeflate, RefusesALevelZlibDoesNotKnow) {
  try {
    Deflate("abc", 42);
    FAIL() << "no error";
  } catch (const ZlibError& e) {
    EXPECT_TRUE(e.atStart());
    EXPECT_EQ(e.code(), Z_STREAM_ERROR);
  }
}

}  // namespace
}  // namespace plq
