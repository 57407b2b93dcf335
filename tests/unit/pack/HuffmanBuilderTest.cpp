/*
 * Checks the two steps from symbol frequencies to a prefix code: buildCodeLengths turns counts
 * into bit lengths, and buildCanonicalCodes turns lengths into code values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pack/HuffmanBuilder.h"

namespace {

// A prefix code that leaves no bit pattern unused sums to exactly 1: lengths 2, 1, 3, 3 give 1/4 +
// 1/2 + 1/8 + 1/8. The terms are powers of two, so the double sum is exact.
double kraftSum(const uint8_t* lengths, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) sum += 1.0 / (1u << lengths[i]);
  return sum;
}

TEST(HuffmanBuilder, LengthsStayWithinFifteenBitsAndFormACompleteCode) {
  // Fibonacci frequencies make the deepest possible trees.
  std::vector<uint32_t> freq(40);
  uint32_t a = 1, b = 1;
  for (auto& f : freq) {
    f = a;
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  std::vector<uint8_t> len(freq.size());
  buildCodeLengths(freq.data(), freq.size(), len.data());
  for (uint8_t l : len) {
    EXPECT_GE(l, 1);
    EXPECT_LE(l, 15);
  }
  EXPECT_DOUBLE_EQ(kraftSum(len.data(), len.size()), 1.0);
}

TEST(HuffmanBuilder, UnusedSymbolsGetNoCodeAndALoneSymbolGetsOneBit) {
  uint32_t freq[5] = {0, 7, 0, 0, 0};
  uint8_t len[5];
  buildCodeLengths(freq, 5, len);
  EXPECT_EQ(len[1], 1);
  EXPECT_EQ(len[0] + len[2] + len[3] + len[4], 0);
}

TEST(HuffmanBuilder, CanonicalCodesAreOrderedByLengthThenSymbol) {
  const uint8_t len[5] = {2, 1, 3, 3, 0};
  uint16_t codes[5] = {};
  buildCanonicalCodes(len, 5, codes);
  EXPECT_EQ(codes[1], 0b0);
  EXPECT_EQ(codes[0], 0b10);
  EXPECT_EQ(codes[2], 0b110);
  EXPECT_EQ(codes[3], 0b111);
}

}  // namespace
