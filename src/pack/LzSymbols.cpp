#include "pack/LzSymbols.h"

namespace {

LzSlots buildSlots() {
  LzSlots s{};
  static const uint8_t lengthBitCounts[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  uint32_t base = 0;
  for (int k = 0; k < 28; ++k) {
    s.lengthBits[k] = lengthBitCounts[k];
    s.lengthBase[k] = base;
    for (uint32_t v = base; v < base + (1u << lengthBitCounts[k]) && v < 256; ++v) s.lengthSlot[v] = static_cast<uint8_t>(k);
    base += 1u << lengthBitCounts[k];
  }
  // Slots per extra-bit count: 4 with none, 2 for each of 1..15, 14 with 16 and 12 with 18.
  int d = 0;
  base = 0;
  auto addSlots = [&](int count, int bits) {
    for (int i = 0; i < count; ++i, ++d) {
      s.distanceBits[d] = static_cast<uint8_t>(bits);
      s.distanceBase[d] = base;
      base += 1u << bits;
    }
  };
  addSlots(4, 0);
  for (int bits = 1; bits <= 15; ++bits) addSlots(2, bits);
  addSlots(14, 16);
  addSlots(12, 18);
  static const uint8_t shortBitCounts[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  static const uint32_t shortBases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  for (int k = 0; k < 8; ++k) {
    s.shortBits[k] = shortBitCounts[k];
    s.shortBase[k] = shortBases[k];
  }
  return s;
}

}  // namespace

const LzSlots& lzSlots() {
  static const LzSlots slots = buildSlots();
  return slots;
}
