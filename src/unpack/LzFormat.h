// The LZ stream as its decoder and its encoder both see it: the code tables and their symbol
// alphabets, the window, the match lengths, and the slot tables that turn a length or distance
// slot into a base value and a count of extra bits. The tables are built at compile time, so no
// decoder needs a first-use step or a lock.
#pragma once

#include <cstdint>

// The code tables, in the order in which a block header sends their code lengths.
constexpr int MainSymbols = 299;         // literals, control codes, long-match length slots
constexpr int DistanceSymbols = 60;      // distance slots of long matches
constexpr int LowDistanceSymbols = 17;   // the low 4 bits of a far distance, or "as before"
constexpr int RepeatLengthSymbols = 28;  // length slots of matches at a recent distance
constexpr int TableLengthCount =
    MainSymbols + DistanceSymbols + LowDistanceSymbols + RepeatLengthSymbols;  // 404
constexpr int PreSymbols = 20;  // code lengths 0..15 and the run codes 16..19
// Where each table's code lengths start in the 404 sent with a block header.
constexpr int DistanceLengthsAt = MainSymbols;
constexpr int LowDistanceLengthsAt = DistanceLengthsAt + DistanceSymbols;
constexpr int RepeatLengthLengthsAt = LowDistanceLengthsAt + LowDistanceSymbols;

// Symbols of the main table above the literals 0..255.
constexpr uint32_t SymEndOfBlock = 256;
constexpr uint32_t SymFilter = 257;          // a filter record follows in the bit stream
constexpr uint32_t SymRepeatLast = 258;      // the previous match again
constexpr uint32_t SymRepeatDistance = 259;  // .. 262: recent distance 0..3, length from its table
constexpr uint32_t SymShortMatch = 263;      // .. 270: length 2, a short distance
constexpr uint32_t SymLongMatch = 271;       // .. 298: length slot 0..27, then a distance slot

// Low-distance symbol: this and the next LowBitsRepeatCount far distances reuse the last low bits.
constexpr uint32_t SymLowBitsRepeat = 16;
constexpr int32_t LowBitsRepeatCount = 15;
// Distance slots from this one on send their low 4 bits through the low-distance table.
constexpr uint32_t FirstLowCodedSlot = 10;

constexpr uint32_t WindowSize = 0x400000;
constexpr uint32_t WindowMask = WindowSize - 1;

// Shortest length of each kind of match before its slot's base is added.
constexpr uint32_t LongMatchMinLength = 3;
constexpr uint32_t RepeatMatchMinLength = 2;
constexpr uint32_t ShortMatchLength = 2;
// Long matches at these distances or farther are one byte longer each.
constexpr uint32_t LongLengthBonusDistance1 = 0x2000;
constexpr uint32_t LongLengthBonusDistance2 = 0x40000;
// What a long match's distance adds to its length.
constexpr uint32_t longLengthBonus(uint32_t distance) {
  return (distance >= LongLengthBonusDistance1 ? 1u : 0u) +
         (distance >= LongLengthBonusDistance2 ? 1u : 0u);
}
constexpr uint32_t MaxLongLength = 260;    // slot 27 with every extra bit, at a far distance
constexpr uint32_t MaxRepeatLength = 257;  // slot 27 with every extra bit

struct LzSlotTables {
  uint8_t lengthBits[28];
  uint32_t lengthBase[28];
  uint8_t distanceBits[60];
  uint32_t distanceBase[60];
  // Short matches (symbols 263..270): distance minus one = base + extra bits.
  uint8_t shortBits[8];
  uint32_t shortBase[8];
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
  const uint8_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  const uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  for (int k = 0; k < 8; k++) {
    t.shortBits[k] = shortBits[k];
    t.shortBase[k] = shortBase[k];
  }
  return t;
}

inline constexpr LzSlotTables kLzSlots = makeLzSlotTables();

static_assert(kLzSlots.lengthBase[27] + (1u << kLzSlots.lengthBits[27]) - 1 + LongMatchMinLength +
                      2 ==
                  MaxLongLength,
              "longest long match");
static_assert(kLzSlots.lengthBase[27] + (1u << kLzSlots.lengthBits[27]) - 1 +
                      RepeatMatchMinLength ==
                  MaxRepeatLength,
              "longest repeat match");
static_assert(kLzSlots.distanceBase[59] + (1u << 18) == WindowSize,
              "distance slots span the window");
static_assert(kLzSlots.distanceBits[FirstLowCodedSlot] == 4, "low bits start with the 4-bit slots");
