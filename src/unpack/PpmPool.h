// The memory of the PPM model: one block carved into 12-byte units, handed out from size-class
// free lists and from two areas that grow towards each other, plus a text area of recent symbols
// that grows upwards from the bottom. When the pool can no longer serve a request the model
// starts again, and the decoded bytes depend on that moment, so the order in which memory is
// taken (classes, splits, the glue countdown, merging) is part of the format and kept exact.
//
// Positions in the pool are 32-bit references relative to the allocation; 0 means "none".
#pragma once

#include <cstdint>
#include <cstring>

class PpmPool {
 public:
  static constexpr uint32_t UnitSize = 12;
  static constexpr int ClassCount = 38;
  static constexpr int MaxUnits = 128;

  PpmPool();
  ~PpmPool();
  PpmPool(const PpmPool&) = delete;
  PpmPool& operator=(const PpmPool&) = delete;

  // Sets the size to mb MiB; keeps the memory when the size is unchanged. A failed allocation is
  // fatal (out of memory).
  void startPool(int mb);
  void stopPool();
  // Empties the pool; runs at every model restart.
  void initPool();

  // The common cases inline: the next unit of the downward area, or the front of a free list.
  uint32_t allocContext() {
    if (unitsHigh != unitsLow) return unitsHigh -= UnitSize;
    if (freeLists[0] != 0) return popFree(0);
    return allocSlow(0);
  }
  uint32_t allocUnits(int n) {
    int index = kIndexOfUnits[n];
    if (freeLists[index] != 0) return popFree(index);
    uint32_t bytes = UnitSize * kUnitsOfIndex[index];
    if (unitsHigh - unitsLow < bytes) return allocSlow(index);
    uint32_t block = unitsLow;
    unitsLow += bytes;
    return block;
  }
  uint32_t expandUnits(uint32_t block, int n);
  uint32_t shrinkUnits(uint32_t block, int n, int m);
  void freeUnits(uint32_t block, int n);

  uint8_t* at(uint32_t ref) const { return base_ + ref; }
  bool hasMemory() const { return poolSize != 0; }

  static int indexOfUnits(int n) { return kIndexOfUnits[n]; }
  static int unitsOfIndex(int i) { return kUnitsOfIndex[i]; }

  // The pool's registers; the model reads and moves the text area through them directly.
  uint32_t poolSize = 0;
  uint32_t heapStart = 0;
  uint32_t heapEnd = 0;
  uint32_t textPos = 0;
  uint32_t textLimit = 0;
  uint32_t unitsBase = 0;
  uint32_t unitsLow = 0;
  uint32_t unitsHigh = 0;
  uint32_t freeLists[ClassCount] = {};
  uint32_t glueCountdown = 0;

 private:
  uint32_t load32(uint32_t ref) const {
    uint32_t v;
    std::memcpy(&v, base_ + ref, 4);
    return v;
  }
  void store32(uint32_t ref, uint32_t v) { std::memcpy(base_ + ref, &v, 4); }
  uint16_t load16(uint32_t ref) const {
    uint16_t v;
    std::memcpy(&v, base_ + ref, 2);
    return v;
  }
  void store16(uint32_t ref, uint16_t v) { std::memcpy(base_ + ref, &v, 2); }

  void pushFree(int index, uint32_t block) {
    store32(block, freeLists[index]);
    freeLists[index] = block;
    nonEmpty_ |= uint64_t(1) << index;
  }
  uint32_t popFree(int index) {
    uint32_t block = freeLists[index];
    uint32_t next = load32(block);
    freeLists[index] = next;
    if (next == 0) nonEmpty_ &= ~(uint64_t(1) << index);
    // The next block of the list is handed out and written later: start loading it now.
    __builtin_prefetch(base_ + next);
    return block;
  }
  void splitBlock(uint32_t block, int fromIndex, int toIndex);
  void glueFreeBlocks();
  uint32_t allocSlow(int index);

  static const uint8_t kUnitsOfIndex[ClassCount];
  static const uint8_t kIndexOfUnits[MaxUnits + 1];

  uint8_t* base_ = nullptr;
  // Bit i is set while freeLists[i] holds a block: a slow allocation finds the next larger
  // class with a block in one step instead of looking at each list.
  uint64_t nonEmpty_ = 0;
  size_t allocation_ = 0;
};
