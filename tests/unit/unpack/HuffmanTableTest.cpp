#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

// Lengths of a complete code of `leaves` codes (leaves split at random, on deep rounds the
// shortest first), given to random symbols of n; the rest unused.
void completeCode(std::mt19937& rng, uint8_t* lengths, uint32_t n, size_t leafCount, bool deep) {
  std::vector<uint8_t> leaves{0};
  while (leaves.size() < leafCount) {
    size_t at = rng() % leaves.size();
    if (deep && leaves[at] < 6)
      at = size_t(std::min_element(leaves.begin(), leaves.end()) - leaves.begin());
    if (leaves[at] >= 15) continue;
    leaves[at]++;
    leaves.push_back(leaves[at]);
  }
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::memset(lengths, 0, n);
  for (size_t i = 0; i < leaves.size(); i++) lengths[order[i]] = leaves[i];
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
// incomplete and over-subscribed length sets alike, also when a table is built again over the
// entries of its previous set (as the decoder does with every block).
TEST(HuffmanTable, QuickLookupAgreesWithLimitSearch) {
  std::mt19937 rng(7);
  HuffmanTable tables[3];
  for (int round = 0; round < 60; round++) {
    uint32_t n = round % 3 == 0 ? 299 : round % 3 == 1 ? 20 : 60;
    uint8_t lengths[299];
    int maxLen = 1 + round % 15;
    if (round % 4 == 1) {
      // A complete code, or with one code taken away an incomplete one.
      completeCode(rng, lengths, n, 2 + rng() % (n - 1), round % 8 == 1);
      if (round % 8 == 5) *std::max_element(lengths, lengths + n) = 0;
    } else {
      for (uint32_t i = 0; i < n; i++) lengths[i] = uint8_t(rng() % (maxLen + 1));
    }
    if (round == 5) std::memset(lengths, 1, n);  // hopelessly over-subscribed
    HuffmanTable& t = tables[round % 3];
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

// The decoder's main-table entries give what two searches in a row give: the first symbol and
// its length, and for a pair the literal that the bits behind it decode to.
TEST(HuffmanTable, LiteralPairEntriesAgreeWithTwoSearches) {
  std::mt19937 rng(11);
  auto search = [](const HuffmanTable& t, uint32_t w) {
    uint32_t len = t.lengthOf(w & 0xFFFE);
    return std::make_pair(t.symbolOf(w & 0xFFFE, len), len);
  };
  for (int round = 0; round < 32; round++) {
    uint8_t lengths[299] = {};
    if (round >= 24) {
      // The few codes of a small file: short literals with long runs of bits behind them,
      // complete and with one code taken away.
      completeCode(rng, lengths, 299, size_t(2) << (round - 24), round % 2 != 0);
      if (round % 4 == 1) *std::max_element(lengths, lengths + 299) = 0;
    } else if (round % 4 != 3) {
      completeCode(rng, lengths, 299, 200 + size_t(round) * 4, round % 2 != 0);
    } else {
      // Over- or under-subscribed, or empty.
      for (uint32_t i = 0; i < 299; i++) lengths[i] = uint8_t(rng() % (2 + round % 14));
      if (round == 3) std::memset(lengths, 0, sizeof lengths);
    }
    HuffmanTable t;
    t.build(lengths, 299);
    LiteralPairTable pairs;
    pairs.build(t);
    for (uint32_t i = 0; i < 0x8000; i++) {
      // Every prefix eight times (the shift drops the rest of i), random bits behind it.
      constexpr uint32_t kRest = 32 - LiteralPairTable::kBits;
      uint32_t x = (i << kRest) | (uint32_t(rng()) & ((1u << kRest) - 1));
      uint32_t e = pairs.entries[x >> kRest];
      auto [s1, len1] = search(t, x >> 16);
      if (e == 0) {
        ASSERT_GT(len1, LiteralPairTable::kBits) << round;
        continue;
      }
      uint32_t len = e & LiteralPairTable::kLengthMask;
      if (!(e & LiteralPairTable::kLiteral)) {
        ASSERT_EQ((e >> 16) & 0x1FF, s1) << round;
        if (s1 < SymLongMatch) {
          ASSERT_EQ(e >> 16, s1) << round;
          ASSERT_EQ(len, len1) << round;
          continue;
        }
        // A long match carries its length; the extra bits are taken when they fit.
        uint32_t k = s1 - SymLongMatch;
        uint32_t extra = kLzSlots.lengthBits[k];
        uint32_t left = e >> LiteralPairTable::kExtraBitsShift;
        uint32_t matchLength =
            (e >> LiteralPairTable::kMatchLengthShift) & LiteralPairTable::kMatchLengthMask;
        uint32_t base = kLzSlots.lengthBase[k] + LongMatchMinLength;
        if (left == extra) {
          ASSERT_EQ(len, len1) << round;
          ASSERT_EQ(matchLength, base) << round;
        } else {
          ASSERT_EQ(left, 0u) << round;
          ASSERT_EQ(len, len1 + extra) << round;
          ASSERT_LE(len, LiteralPairTable::kBits) << round;
          ASSERT_EQ(matchLength, base + ((x << len1) >> (32 - extra))) << round;
        }
        continue;
      }
      ASSERT_LT(s1, 256u) << round;
      ASSERT_EQ((e >> 8) & 0xFF, s1) << round;
      if (!(e & LiteralPairTable::kPair)) {
        ASSERT_EQ(len, len1) << round;
        continue;
      }
      auto [s2, len2] = search(t, (x << len1) >> 16);
      ASSERT_LT(s2, 256u) << round;
      ASSERT_EQ((e >> 16) & 0xFF, s2) << round;
      ASSERT_EQ(len, len1 + len2) << round;
      ASSERT_LE(len, LiteralPairTable::kBits) << round;
    }
  }
}

// The slot entries give the search's slot as its value and extra bit count, or the whole value
// where a slot below the fold limit fits with its extra bits. For distances, the slots left
// unfolded for the low-distance table are exactly those with 4 or more extra bits.
TEST(HuffmanTable, SlotValueEntriesAgreeWithSearch) {
  struct Case {
    uint32_t symbols;
    const uint32_t* base;
    const uint8_t* bits;
    uint32_t addend;
    uint32_t foldBelow;
  };
  const Case cases[] = {
      {DistanceSymbols, kLzSlots.distanceBase, kLzSlots.distanceBits, 1, FirstLowCodedSlot},
      {RepeatLengthSymbols, kLzSlots.lengthBase, kLzSlots.lengthBits, RepeatMatchMinLength,
       RepeatLengthSymbols},
  };
  std::mt19937 rng(13);
  for (const Case& c : cases) {
    for (int round = 0; round < 24; round++) {
      uint8_t lengths[DistanceSymbols];
      int maxLen = 1 + round % 15;
      if (round % 3 == 2) {
        completeCode(rng, lengths, c.symbols, c.symbols / 2 + size_t(round) % (c.symbols / 2),
                     round % 2 != 0);
      } else {
        for (uint32_t i = 0; i < c.symbols; i++) lengths[i] = uint8_t(rng() % (maxLen + 1));
      }
      HuffmanTable t;
      t.build(lengths, c.symbols);
      SlotValueTable slots;
      slots.build(t, c.base, c.bits, c.addend, c.foldBelow);
      for (uint32_t i = 0; i < 0x4000; i++) {
        constexpr uint32_t kRest = 32 - SlotValueTable::kBits;
        uint32_t x = (i << kRest) | (uint32_t(rng()) & ((1u << kRest) - 1));
        uint32_t len1 = t.lengthOf((x >> 16) & 0xFFFE);
        uint32_t slot = t.symbolOf((x >> 16) & 0xFFFE, len1);
        uint32_t e = slots.entries[x >> (32 - SlotValueTable::kBits)];
        if (e == 0) {
          ASSERT_GT(len1, SlotValueTable::kBits) << round;
          continue;
        }
        uint32_t len = e & SlotValueTable::kLengthMask;
        uint32_t left = (e >> SlotValueTable::kExtraBitsShift) & SlotValueTable::kExtraBitsMask;
        uint32_t value = e >> SlotValueTable::kValueShift;
        uint32_t extra = c.bits[slot];
        uint32_t base = c.base[slot] + c.addend;
        if (c.symbols == DistanceSymbols) {
          ASSERT_EQ(slot >= FirstLowCodedSlot, extra >= 4) << round;
        }
        if (left == extra) {
          ASSERT_EQ(len, len1) << round;
          ASSERT_EQ(value, base) << round;
        } else {
          ASSERT_LT(slot, c.foldBelow) << round;
          ASSERT_EQ(left, 0u) << round;
          ASSERT_EQ(len, len1 + extra) << round;
          ASSERT_LE(len, SlotValueTable::kBits) << round;
          ASSERT_EQ(value, base + ((x << len1) >> (32 - extra))) << round;
        }
      }
    }
  }
}

}  // namespace
