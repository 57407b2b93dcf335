// The PPM context model of text blocks and its range decoder. The Unpacker owns one PpmModel; it
// persists across blocks and across the files of a solid run. The encoder of the packer drives
// the very same model (it is a friend and calls the shared steps below), so the two can only
// differ in the direction of the range coder.
#pragma once

#include <cstdint>

#include "unpack/PpmPool.h"

// Where the range decoder takes its bytes from: the Unpacker's input buffer. The implementation
// refills when its position is past 32738 (the refill's result does not matter here) and then
// hands out the byte at the position and advances it. It must never read outside its buffer:
// once no valid byte is left it returns -1, and the model then reports the data as corrupt.
class PpmByteSource {
 public:
  virtual ~PpmByteSource() = default;
  virtual int nextByte() = 0;
};

struct SeeContext {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

class PpmEncoder;

class PpmModel {
 public:
  PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPM block header from input, starting at its flags byte: a new model (flag 0x20,
  // followed by the pool size in MiB - 1), a new escape byte for ppmEscape (flag 0x40), then the
  // four bytes that start the range decoder. Without 0x20 the previous model goes on. False when
  // the block cannot be decoded (order 1, no model yet, input exhausted). input is kept for
  // decodePpmSymbol and must outlive the block.
  bool startPpmBlock(PpmByteSource& input, int& ppmEscape);

  // The next symbol 0..255, or -1 when the model or the data is found corrupt.
  int decodePpmSymbol();

  // After a -1: a small fresh model (1 MiB, order 2), so that later blocks do not read a broken
  // one.
  void resetPpmMinimal();

  // Frees the pool memory; the next block then needs the new-model flag.
  void stopPool() { pool.stopPool(); }
  bool hasMemory() const { return pool.hasMemory(); }

  // A pool of mb MiB and a fresh model of the given order (2..64). The encoder and tests start
  // models this way; the decoder does it from the block header.
  void startModel(int order, int mb);

  int order() const { return maxOrder; }
  const PpmPool& memory() const { return pool; }

 private:
  friend class PpmEncoder;
  friend struct PpmModelProbe;  // white-box checks of the unit tests

  static constexpr int MaxFreq = 124;
  static constexpr int MaxO = 64;
  static constexpr uint32_t BinScaleBits = 14;
  static constexpr uint32_t BinScale = 1u << BinScaleBits;
  static constexpr uint32_t RangeTop = 1u << 24;
  static constexpr uint32_t RangeBottom = 1u << 15;

  // Record access. States are 6 bytes (symbol, freq, next); contexts are one 12-byte unit
  // (symbolCount, then totalFreq + states or the single state, then parent). Records sit at
  // any byte offset, so they are read and written through byte copies.
  uint8_t* ptr(uint32_t ref) const { return pool.at(ref); }
  static uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  static void wr32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }
  static uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
  }
  static void wr16(uint8_t* p, uint16_t v) { __builtin_memcpy(p, &v, 2); }

  // Context fields.
  uint32_t symbolCountOf(uint32_t ctx) const { return rd16(ptr(ctx)); }
  void setSymbolCount(uint32_t ctx, uint32_t n) { wr16(ptr(ctx), static_cast<uint16_t>(n)); }
  uint32_t totalFreqOf(uint32_t ctx) const { return rd16(ptr(ctx) + 2); }
  void setTotalFreq(uint32_t ctx, uint32_t v) { wr16(ptr(ctx) + 2, static_cast<uint16_t>(v)); }
  uint32_t statesOf(uint32_t ctx) const { return rd32(ptr(ctx) + 4); }
  void setStates(uint32_t ctx, uint32_t s) { wr32(ptr(ctx) + 4, s); }
  uint32_t parentOf(uint32_t ctx) const { return rd32(ptr(ctx) + 8); }
  void setParent(uint32_t ctx, uint32_t p) { wr32(ptr(ctx) + 8, p); }
  static uint32_t singleOf(uint32_t ctx) { return ctx + 2; }

  // State fields.
  uint8_t symbolOf(uint32_t st) const { return ptr(st)[0]; }
  uint8_t freqOf(uint32_t st) const { return ptr(st)[1]; }
  void setFreq(uint32_t st, uint32_t f) { ptr(st)[1] = static_cast<uint8_t>(f); }
  uint32_t nextOf(uint32_t st) const { return rd32(ptr(st) + 2); }
  void setNext(uint32_t st, uint32_t n) { wr32(ptr(st) + 2, n); }
  void swapStates(uint32_t a, uint32_t b);

  // textPos < r <= heapEnd, in one comparison (textPos is always below heapEnd).
  bool validRef(uint32_t r) const { return r - pool.textPos - 1 < pool.heapEnd - pool.textPos; }
  // A state array of n states that lies wholly inside the units area.
  bool statesInPool(uint32_t st, uint32_t n) const {
    return validRef(st) && st + 6 * n <= pool.heapEnd + PpmPool::UnitSize;
  }

  // Starts loading every cache line of a state array of n states.
  void prefetchStates(uint32_t st, uint32_t n) const {
    const uint8_t* p = ptr(st);
    const uint8_t* const last = p + 6 * n - 1;
    for (; p < last; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(last);
  }

  // Model life.
  void restartModel();
  void clearMasks();

  // Shared steps of one symbol. The coder (decoder or encoder) picks the branch; these do the
  // bookkeeping and leave lowCount/highCount/scale for the coder.
  uint16_t* binaryProb(uint32_t st);
  void binaryHit(uint32_t st, uint16_t* p);
  void binaryMiss(uint32_t st, uint16_t* p);
  void firstGuessHit(uint32_t ctx, uint32_t s0);
  void laterGuessHit(uint32_t ctx, uint32_t si, uint32_t sumThrough);
  void firstGuessEscape(uint32_t ctx, uint32_t n, uint32_t sumAll);
  // Prepares decoding with exclusions: the estimator and its mean; returns the estimator.
  SeeContext* makeEscapeFreq(uint32_t ctx, uint32_t unmasked, uint32_t* escFreq);
  void maskedHit(uint32_t ctx, SeeContext* see, uint32_t st);
  void maskedEscape(uint32_t ctx, SeeContext* see);
  // Steps 5-6 of a symbol, after its intervals are coded: follow the successor or update.
  // False when the model turns out inconsistent.
  bool afterSymbol();

  void rescale(uint32_t ctx);
  // 1 = done, 0 = the pool ran out (restart), -1 = inconsistent model.
  int updateModel();
  uint32_t buildSuccessors(bool skip, uint32_t p1);
  uint32_t findState(uint32_t ctx, uint32_t symbol) const;

  // Decoding after an escape from the first context: false when the data or model is corrupt.
  bool decodeEscapes();

  // Range decoder.
  void startDecoder();
  int inputByte();
  void normalizeDecoder();
  void consume() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }

  PpmPool pool;
  int maxOrder = 0;
  uint32_t current = 0;
  uint32_t top = 0;
  uint32_t found = 0;
  int orderDrop = 0;
  int escInit = 0;
  int lastHit = 0;
  uint8_t maskStamp = 0;
  int32_t hitRun = 0;
  int32_t hitRunStart = 0;
  int maskedCount = 0;
  int highBit = 0;
  uint8_t masks[256];
  uint16_t binaryProbs[128][64];
  SeeContext seeTable[25][16];
  SeeContext seeDummy;

  uint32_t low = 0, code = 0, range = 0;
  uint32_t scale = 0, lowCount = 0, highCount = 0;
  PpmByteSource* input_ = nullptr;
  bool inputFault_ = false;
};
