// The encoder's lookups over the LZ alphabet (unpack/LzFormat.h): from a length or distance to
// the slot that codes it.
#pragma once

#include <cstdint>

#include "unpack/LzFormat.h"

struct LzSlots : LzSlotTables {
  uint8_t lengthSlot[256];  // value (length minus the code's minimum) -> slot
};

constexpr LzSlots makeLzSlots() {
  LzSlots s{};
  static_cast<LzSlotTables&>(s) = kLzSlots;
  for (uint32_t k = 0; k < 28; ++k)
    for (uint32_t v = s.lengthBase[k]; v < s.lengthBase[k] + (1u << s.lengthBits[k]) && v < 256;
         ++v)
      s.lengthSlot[v] = static_cast<uint8_t>(k);
  return s;
}
// Built by the compiler, so reading it needs no first-use check.
inline constexpr LzSlots kLzEncoderSlots = makeLzSlots();
inline const LzSlots& lzSlots() { return kLzEncoderSlots; }

// Slot of a distance minus one (0 .. 4194303).
inline uint32_t distanceSlot(uint32_t x) {
  if (x < 4) return x;
  if (x < (1u << 17)) {
    const uint32_t nb = 31 - static_cast<uint32_t>(__builtin_clz(x));
    return 2 * nb + ((x >> (nb - 1)) & 1);
  }
  if (x < (1u << 20)) return 34 + ((x - (1u << 17)) >> 16);
  return 48 + ((x - (1u << 20)) >> 18);
}

// Slot of a short match's distance minus one (0 .. 255): the last slot whose base it reaches.
constexpr uint32_t shortDistanceSlot(uint32_t x) {
  uint32_t k = 7;
  while (kLzSlots.shortBase[k] > x) k--;
  return k;
}

// Shortest match a long code can give at this distance.
inline uint32_t minLongLength(uint32_t distance) {
  return LongMatchMinLength + longLengthBonus(distance);
}
