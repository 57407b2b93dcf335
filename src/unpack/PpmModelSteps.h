// The bookkeeping steps of one coded symbol, shared by the decoder (PpmDecode.cpp) and the
// packer's encoder. They sit in a header so that both coding loops inline them: they run for
// every symbol.
#pragma once

#include "unpack/PpmModel.h"

struct PpmTables {
  uint8_t binaryCol[256];
  uint8_t seeRow[256];
  uint8_t highBitOf[256];
  uint8_t escapeInit[16];
};

constexpr PpmTables makePpmTables() {
  PpmTables t{};
  t.binaryCol[0] = 0;
  t.binaryCol[1] = 2;
  for (int i = 2; i < 11; i++) t.binaryCol[i] = 4;
  for (int i = 11; i < 256; i++) t.binaryCol[i] = 6;
  for (int i = 0; i < 3; i++) t.seeRow[i] = static_cast<uint8_t>(i);
  // 3 once, 4 twice, 5 three times, ...
  int value = 3, left = 1, step = 1;
  for (int i = 3; i < 256; i++) {
    t.seeRow[i] = static_cast<uint8_t>(value);
    if (--left == 0) {
      left = ++step;
      value++;
    }
  }
  for (int i = 0; i < 256; i++) t.highBitOf[i] = i < 0x40 ? 0 : 8;
  const uint8_t esc[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  for (int i = 0; i < 16; i++) t.escapeInit[i] = esc[i];
  return t;
}

inline constexpr PpmTables kPpmTables = makePpmTables();

// ---- Binary contexts ----------------------------------------------------------------------

inline uint16_t* PpmModel::binaryProb(uint32_t st) {
  highBit = kPpmTables.highBitOf[symbolOf(found)];
  uint32_t parentCount = symbolCountOf(parentOf(current));
  int column = lastHit + kPpmTables.binaryCol[(parentCount - 1) & 255] + highBit +
               2 * kPpmTables.highBitOf[symbolOf(st)] + ((hitRun >> 26) & 0x20);
  // A state of a one-state context has freq 1..128; the mask only keeps a broken model inside
  // the table.
  return &binaryProbs[(freqOf(st) - 1) & 127][column];
}

inline void PpmModel::binaryHit(uint32_t st, uint16_t* p) {
  uint32_t v = *p;
  found = st;
  uint32_t f = freqOf(st);
  if (f < 128) setFreq(st, f + 1);
  lowCount = 0;
  highCount = v;
  *p = static_cast<uint16_t>(v + 128 - ((v + 32) >> 7));
  lastHit = 1;
  // A run past 2^31 hits (gigabytes of one byte value) wraps round instead of overflowing.
  hitRun = static_cast<int32_t>(static_cast<uint32_t>(hitRun) + 1);
}

inline void PpmModel::binaryMiss(uint32_t st, uint16_t* p) {
  uint32_t v = *p;
  lowCount = v;
  v = static_cast<uint16_t>(v - ((v + 32) >> 7));
  *p = static_cast<uint16_t>(v);
  highCount = BinScale;
  escInit = kPpmTables.escapeInit[v >> 10];
  maskedCount = 1;
  masks[symbolOf(st)] = maskStamp;
  lastHit = 0;
  found = 0;
}

// ---- Contexts with two or more states ------------------------------------------------------

inline void PpmModel::firstGuessHit(uint32_t ctx, uint32_t s0) {
  uint32_t f = freqOf(s0);
  uint32_t total = totalFreqOf(ctx);
  highCount = f;
  lastHit = 2 * f > total ? 1 : 0;
  hitRun = static_cast<int32_t>(static_cast<uint32_t>(hitRun) + static_cast<uint32_t>(lastHit));
  setFreq(s0, f + 4);
  setTotalFreq(ctx, total + 4);
  found = s0;
  if (f + 4 > MaxFreq) rescale(ctx);
  lowCount = 0;
}

inline void PpmModel::laterGuessHit(uint32_t ctx, uint32_t si, uint32_t sumThrough) {
  uint32_t f = freqOf(si);
  lowCount = sumThrough - f;
  highCount = sumThrough;
  lastHit = 0;
  setFreq(si, f + 4);
  setTotalFreq(ctx, totalFreqOf(ctx) + 4);
  found = si;
  uint32_t before = si - 6;
  if (f + 4 > freqOf(before)) {
    swapStates(si, before);
    found = before;
    if (f + 4 > MaxFreq) rescale(ctx);
  }
}

// No state matched: as on a later hit, the first guess missed, so lastHit is cleared; the next
// binary context then reads its probability in the column of a miss.
inline void PpmModel::firstGuessEscape(uint32_t ctx, uint32_t n, uint32_t sumAll) {
  lastHit = 0;
  highBit = kPpmTables.highBitOf[symbolOf(found)];
  lowCount = sumAll;
  highCount = totalFreqOf(ctx);
  const uint8_t* s = ptr(statesOf(ctx));
  for (uint32_t i = 0; i < n; i++, s += 6) masks[s[0]] = maskStamp;
  maskedCount = static_cast<int>(n);
  found = 0;
}

// ---- Escapes with exclusions ---------------------------------------------------------------

inline SeeContext* PpmModel::makeEscapeFreq(uint32_t ctx, uint32_t unmasked, uint32_t* escFreq) {
  uint32_t n = symbolCountOf(ctx);
  if (n == 256) {
    *escFreq = 1;
    return &seeDummy;
  }
  int d = static_cast<int>(unmasked);
  int parentCount = static_cast<int>(symbolCountOf(parentOf(ctx)));
  int k = (d < parentCount - static_cast<int>(n) ? 1 : 0) + (totalFreqOf(ctx) < 11 * n ? 2 : 0) +
          (maskedCount > d ? 4 : 0) + highBit;
  SeeContext* see = &seeTable[kPpmTables.seeRow[(d - 1) & 255]][k];
  uint32_t mean = static_cast<uint32_t>(see->sum >> see->shift);
  see->sum = static_cast<uint16_t>(see->sum - mean);
  *escFreq = mean != 0 ? mean : 1;
  return see;
}

inline void PpmModel::maskedHit(uint32_t ctx, SeeContext* see, uint32_t st) {
  if (see->shift < 7 && --see->count == 0) {
    see->sum = static_cast<uint16_t>(see->sum + see->sum);
    see->count = static_cast<uint8_t>(3 << see->shift++);
  }
  uint32_t f = freqOf(st) + 4;
  setFreq(st, f);
  setTotalFreq(ctx, totalFreqOf(ctx) + 4);
  found = st;
  if (f > MaxFreq) rescale(ctx);
  maskStamp++;
  hitRun = hitRunStart;
}

inline void PpmModel::maskedEscape(uint32_t ctx, SeeContext* see) {
  see->sum = static_cast<uint16_t>(see->sum + scale);
  maskedCount = static_cast<int>(symbolCountOf(ctx));
}

// ---- After the coded intervals --------------------------------------------------------------

inline bool PpmModel::afterSymbol() {
  if (orderDrop == 0 && nextOf(found) > pool.textPos) {
    current = top = nextOf(found);
    return true;
  }
  int result = updateModel();
  if (result < 0) return false;
  if (result == 0) {
    restartModel();
    maskStamp = 0;
  }
  if (maskStamp == 0) {
    maskStamp = 1;
    clearMasks();
  }
  return true;
}
