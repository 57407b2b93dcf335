#include <gtest/gtest.h>

#include <random>

#include "LzStreamWriter.h"
#include "unpack/HuffmanTable.h"

namespace {

// Decodes the 16 bits w (as the first two bytes of a reader) and reports symbol and length.
std::pair<uint32_t, uint32_t> decodeWindow(const HuffmanTable& t, uint32_t w) {
  BitReader r;
  r.buffer[0] = uint8_t(w >> 8);
  r.buffer[1] = uint8_t(w);
  r.buffer[2] = 0;
  r.reset();
  uint32_t s = t.decode(r);
  return {s, uint32_t(r.bytePos * 8 + r.bitPos)};
}

TEST(HuffmanTable, AllZeroLengthsGiveSymbolZeroAndConsume15Bits) {
  uint8_t lengths[60] = {};
  HuffmanTable t;
  t.build(lengths, 60);
  for (uint32_t w : {0u, 0x1234u, 0xFFFFu}) {
    auto [s, used] = decodeWindow(t, w);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(used, 15u);
  }
}

TEST(HuffmanTable, DecodesCanonicalCodes) {
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  HuffmanTable t;
  t.build(lengths, 8);
  CodeBook book(lengths, 8);
  for (uint32_t s = 0; s < 8; s++) {
    uint32_t w = book.code[s] << (16 - lengths[s]);
    auto [got, used] = decodeWindow(t, w | ((1u << (16 - lengths[s])) - 1));
    EXPECT_EQ(got, s);
    EXPECT_EQ(used, lengths[s]);
  }
}

// The one-step lookup must agree with the limit search for every 16-bit window, for complete,
// incomplete and over-subscribed length sets alike.
TEST(HuffmanTable, QuickLookupAgreesWithLimitSearch) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; round++) {
    uint32_t n = round % 3 == 0 ? 299 : round % 3 == 1 ? 20 : 60;
    uint8_t lengths[299];
    int maxLen = 1 + round % 15;
    for (uint32_t i = 0; i < n; i++) lengths[i] = uint8_t(rng() % (maxLen + 1));
    if (round == 5) std::memset(lengths, 1, n);  // hopelessly over-subscribed
    HuffmanTable t;
    t.build(lengths, n);
    for (uint32_t w = 0; w < 0x10000; w += 1 + (round & 1)) {
      uint32_t masked = w & 0xFFFE;
      uint32_t len = t.lengthOf(masked);
      auto [s, used] = decodeWindow(t, w);
      ASSERT_EQ(used, len) << "round " << round << " w " << w;
      ASSERT_EQ(s, t.symbolOf(masked, len)) << "round " << round << " w " << w;
      ASSERT_LT(s, n);
    }
  }
}

}  // namespace
