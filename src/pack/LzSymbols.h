// The symbol alphabet of the LZ decoder, seen from the encoder's side: the slot tables of
// lengths and distances, and the lookups from a value to its slot.
#pragma once

#include <cstdint>

constexpr int MainSymbols = 299;
constexpr int DistanceSymbols = 60;
constexpr int LowDistanceSymbols = 17;
constexpr int RepeatLengthSymbols = 28;
constexpr int TableLengthCount = MainSymbols + DistanceSymbols + LowDistanceSymbols + RepeatLengthSymbols;  // 404
constexpr int PreSymbols = 20;

constexpr uint32_t SymEndOfBlock = 256;
constexpr uint32_t SymFilter = 257;
constexpr uint32_t SymRepeatLast = 258;
constexpr uint32_t SymRepeatDistance = 259;  // .. 262
constexpr uint32_t SymShortMatch = 263;      // .. 270
constexpr uint32_t SymLongMatch = 271;       // .. 298

constexpr uint32_t WindowSize = 0x400000;
constexpr uint32_t MaxLongLength = 260;
constexpr uint32_t MaxRepeatLength = 257;

struct LzSlots {
  uint8_t lengthBits[28];
  uint32_t lengthBase[28];
  uint8_t distanceBits[60];
  uint32_t distanceBase[60];
  uint8_t shortBits[8];
  uint32_t shortBase[8];
  uint8_t lengthSlot[256];  // value (length minus the code's minimum) -> slot
};
const LzSlots& lzSlots();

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

// The decoder lengthens long matches at large distances; this is what it adds.
inline uint32_t longLengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
// Shortest match a long code can give at this distance.
inline uint32_t minLongLength(uint32_t distance) { return 3 + longLengthBonus(distance); }
