/*
 * Checks how DecodeBlob and EncodeBlob change a string in place. Stored values are built as a
 * five-byte marker followed by a zlib stream from Deflate, and each suite works on a copy so that
 * the result can be compared with the input. One parameterised suite covers values that inflate or
 * pass through untouched, the other damaged streams that must raise an Error.
 */
#include "report/compressed_value.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/error.h"

namespace plq {
namespace {

// The length is given because the literal starts with a zero byte; built from the pointer alone,
// the string would be empty.
const std::string kMarker("\0ZIP\0", 5);

std::string Deflate(const std::string& data) {
  // compressBound gives the worst-case size. compress then overwrites size with the real length,
  // and the resize below cuts off the unused tail.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(size);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string stored;
  std::string expected;
};

class DecodeBlobTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBlobTest, GivesTheValueAsStoredOrInflated) {
  std::string value = GetParam().stored;
  DecodeBlob(value);
  EXPECT_EQ(value, GetParam().expected);
}

// Larger than one inflate chunk, with every byte value.
std::string Big() {
  std::string s;
  // 7 shares no factor with 256, so the sequence 0, 7, ... 252, 3 visits all 256 values before it
  // repeats.
  for (int i = 0; i < 200000; ++i) s += char(i * 7 % 256);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodeBlobTest,
    ::testing::Values(DecodeCase{"MarkerAndAbc", kMarker + Deflate("abc"), "abc"},
                      DecodeCase{"MarkerAlone", kMarker, kMarker}, DecodeCase{"Empty", "", ""},
                      DecodeCase{"ZipWithoutZeroByte", std::string("ZIP\0", 4) + Deflate("abc"),
                                 std::string("ZIP\0", 4) + Deflate("abc")},
                      DecodeCase{"LastMarkerByteDiffers", std::string("\0ZIP\1", 5) + "abc",
                                 std::string("\0ZIP\1", 5) + "abc"},
                      DecodeCase{"PlainText", "Kalvora3=Bér", "Kalvora3=Bér"},
                      DecodeCase{"CompressedEmptyValue", kMarker + Deflate(""), ""},
                      DecodeCase{"LargerThanAChunk", kMarker + Deflate(Big()), Big()}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
  const char* name;
  std::string stored;
};

class DamagedBlobTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBlobTest, RaisesTheZlibErrorAndKeepsTheValue) {
  std::string value = GetParam().stored;
  try {
    DecodeBlob(value);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Kitömörítési hiba"), std::string::npos) << e.what();
  }
  // A failed inflate must not leave partial output in the caller's string.
  EXPECT_EQ(value, GetParam().stored);
}

std::string WithBadChecksum() {
  std::string z = Deflate("abcdef");
  // A zlib stream ends with a checksum of the uncompressed data, so changing its last byte leaves
  // the compressed data itself intact.
  z.back() ^= 0x55;
  return kMarker + z;
}

INSTANTIATE_TEST_SUITE_P(
    Values, DamagedBlobTest,
    ::testing::Values(DamagedCase{"NotZlib", kMarker + "x"},
                      DamagedCase{"Garbage", kMarker + "this is not a zlib stream"},
                      DamagedCase{"Truncated", kMarker + Deflate(Big()).substr(0, 100)},
                      DamagedCase{"BadChecksum", WithBadChecksum()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeBlobTest, StoresAMarkedValueExactlyAsGiven) {
  const std::string marked = kMarker + Deflate("abc");
  std::string value = marked;
  EncodeBlob(value);
  EXPECT_EQ(value, marked);
}

}  // namespace
}  // namespace plq
