// Constant slot tables of the LZ code: match lengths, long distances and short distances.
// Built at compile time, so no decoder needs a first-use step or a lock.
#pragma once

#include <cstdint>

struct LzSlotTables {
  uint8_t lengthBits[28];
  uint32_t lengthBase[28];
  uint8_t distanceBits[60];
  uint32_t distanceBase[60];
};

constexpr LzSlotTables makeLzSlotTables() {
  LzSlotTables t{};
  // 8 slots without extra bits, then four slots each with 1..5 extra bits.
  for (int k = 0; k < 28; k++) t.lengthBits[k] = uint8_t(k < 8 ? 0 : (k - 4) / 4);
  for (int k = 1; k < 28; k++) t.lengthBase[k] = t.lengthBase[k - 1] + (1u << t.lengthBits[k - 1]);
  // Slot counts per extra-bit count 0..18: 4, then 2 for each of 1..15, 14 with 16, 12 with 18.
  int d = 0;
  for (int i = 0; i < 4; i++) t.distanceBits[d++] = 0;
  for (int bits = 1; bits <= 15; bits++)
    for (int i = 0; i < 2; i++) t.distanceBits[d++] = uint8_t(bits);
  for (int i = 0; i < 14; i++) t.distanceBits[d++] = 16;
  for (int i = 0; i < 12; i++) t.distanceBits[d++] = 18;
  for (int k = 1; k < 60; k++)
    t.distanceBase[k] = t.distanceBase[k - 1] + (1u << t.distanceBits[k - 1]);
  return t;
}

inline constexpr LzSlotTables kLzSlots = makeLzSlotTables();

static_assert(kLzSlots.lengthBase[27] == 224, "length slots");
static_assert(kLzSlots.distanceBase[59] + (1u << 18) == 0x400000, "distance slots span the window");

// Codes 263..270: length-2 matches at short distances.
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
