// The LZ input: refilling from the pipe, and the block header with its code tables.
#include <cstring>

#include "unpack/Unpacker.h"

bool Unpacker::refillInput() {
  int32_t left = inputEnd_ - input_.bytePos;
  if (left < 0) return false;  // already past the valid data
  if (input_.bytePos > input_.capacity() / 2) {
    if (left > 0) std::memmove(input_.buffer, input_.buffer + input_.bytePos, size_t(left));
    input_.bytePos = 0;
    inputEnd_ = left;
  }
  // Whole 16-byte blocks, so that a decrypting pipe never has to hold a partial block back.
  // Once the pipe has reported the end of the data, the last bytes are decoded symbol by symbol
  // with a refill due before each one: the pipe is not asked again.
  int32_t want = (input_.capacity() - inputEnd_) & ~15;
  int got = want > 0 && !inputDrained_ ? pipe_.readPacked(input_.buffer + inputEnd_, want) : 0;
  if (got > 0) inputEnd_ += got > want ? want : got;
  if (got == 0 && want > 0) inputDrained_ = true;
  inputBorder_ = inputEnd_ - 30;
  return got != -1;
}

bool Unpacker::readCodeTables() {
  if (input_.bytePos > inputEnd_ - 25 && !refillInput()) return false;
  input_.alignToByte();
  uint32_t w = input_.peek16();
  if (w & 0x8000) {
    // The PPM parameters start with this very byte; nothing is consumed here.
    blockMode_ = BlockMode::Ppm;
    return startPpmBlock();
  }
  blockMode_ = BlockMode::Lz;
  savedLowBits_ = 0;
  lowBitsRepeat_ = 0;
  if (!(w & 0x4000)) std::memset(previousLengths_, 0, sizeof previousLengths_);
  input_.skip(2);

  uint8_t preLengths[PreSymbols];
  for (uint32_t i = 0; i < PreSymbols;) {
    uint32_t v = input_.readBits(4);
    if (v != 15) {
      preLengths[i++] = uint8_t(v);
      continue;
    }
    uint32_t zeros = input_.readBits(4);
    if (zeros == 0) {
      preLengths[i++] = 15;
    } else {
      for (uint32_t k = 0; k < zeros + 2 && i < PreSymbols; k++) preLengths[i++] = 0;
    }
  }
  preTable_.build(preLengths, PreSymbols);

  uint8_t table[TableLengthCount];
  for (uint32_t i = 0; i < TableLengthCount;) {
    if (input_.bytePos > inputEnd_ - 5 && !refillInput()) return false;
    uint32_t s = preTable_.decode(input_);
    if (s < 16) {
      table[i] = uint8_t((s + previousLengths_[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t count = s == 16 ? input_.readBits(3) + 3 : input_.readBits(7) + 11;
      // A copy of the previous length as the very first symbol has nothing to copy: the
      // table set is corrupt.
      if (i == 0) return false;
      for (; count > 0 && i < TableLengthCount; count--, i++) table[i] = table[i - 1];
    } else {
      uint32_t count = s == 18 ? input_.readBits(3) + 3 : input_.readBits(7) + 11;
      if (count > TableLengthCount - i) count = TableLengthCount - i;
      std::memset(table + i, 0, count);
      i += count;
    }
  }
  tablesValid_ = true;
  if (input_.bytePos > inputEnd_) {
    clearStaleTables();
    return false;
  }
  tablesStale_ = false;
  tablesOutput_ = -producedSize_;
  mainTable_.build(table, MainSymbols);
  if (pairsWanted_) {
    mainPairs_.build(mainTable_);
    pairsBuilt_ = true;
  } else if (pairsBuilt_) {
    mainPairs_.clear();
    pairsBuilt_ = false;
  }
  distanceTable_.build(table + DistanceLengthsAt, DistanceSymbols);
  distanceSlots_.build(distanceTable_, kLzSlots.distanceBase, kLzSlots.distanceBits, 1,
                       FirstLowCodedSlot);
  lowDistanceTable_.build(table + LowDistanceLengthsAt, LowDistanceSymbols);
  repeatLengthTable_.build(table + RepeatLengthLengthsAt, RepeatLengthSymbols);
  repeatLengthSlots_.build(repeatLengthTable_, kLzSlots.lengthBase, kLzSlots.lengthBits,
                           RepeatMatchMinLength, RepeatLengthSymbols);
  std::memcpy(previousLengths_, table, TableLengthCount);
  return true;
}
