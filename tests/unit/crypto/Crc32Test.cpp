#include "crypto/Crc32.h"
#include "crypto/Crc32Internal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Crc32, CheckValueAndEmpty) {
  EXPECT_EQ(crcChecksum("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(~crcUpdate(CrcStart, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crcUpdate(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(crcChecksum("", 0), 0u);
  // The byte table is the classic one (callers outside this layer index it directly).
  EXPECT_EQ(crcTable[1], 0x77073096u);
  EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
}

// Any split into pieces at any alignment gives zlib's value for the whole, on the table path
// and on the carry-less-multiplication path (taken from 256 bytes on where available).
class Crc32Paths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { crcForceTablePath(GetParam()); }
  void TearDown() override { crcForceTablePath(false); }
};

TEST_P(Crc32Paths, PiecesAndAlignmentsMatchZlib) {
  std::mt19937 rng(29);
  std::vector<uint8_t> storage(5000 + 16);
  for (auto& b : storage) b = uint8_t(rng());
  for (size_t offset = 0; offset < 8; offset++) {
    const uint8_t* data = storage.data() + offset;
    for (size_t size : {0, 1, 7, 8, 15, 16, 64, 255, 256, 257, 271, 1000, 4099, 5000}) {
      uint32_t expected = uint32_t(crc32(0, data, uInt(size)));
      ASSERT_EQ(crcChecksum(data, size), expected) << "offset " << offset << " size " << size;
      uint32_t crc = CrcStart;
      size_t done = 0;
      while (done < size) {
        size_t piece = std::min<size_t>(size - done, 1 + rng() % 23);
        crc = crcUpdate(crc, data + done, piece);
        done += piece;
      }
      ASSERT_EQ(~crc, expected) << "pieces, offset " << offset << " size " << size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Paths, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tables" : "Default";
                         });
