#include "unpack/PpmPool.h"

#include "platform/ErrorReporter.h"
#include "platform/Memory.h"

// Class sizes grow in steps of 1, 2, 3 and then 4 units, so that small state arrays waste
// little and large ones need few classes.
const uint8_t PpmPool::kUnitsOfIndex[ClassCount] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,  32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

const uint8_t PpmPool::kIndexOfUnits[MaxUnits + 1] = {
    // Filled by hand from kUnitsOfIndex: the smallest class whose size is at least n.
    0,                                               // n = 0 (unused)
    0,  1,  2,  3,                                   // 1..4
    4,  4,  5,  5,  6,  6,  7,  7,                   // 5..12
    8,  8,  8,  9,  9,  9,  10, 10, 10, 11, 11, 11,  // 13..24
    12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14,  // 25..36
    15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17,  // 37..48
    18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20,  // 49..60
    21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23,  // 61..72
    24, 24, 24, 24, 25, 25, 25, 25, 26, 26, 26, 26,  // 73..84
    27, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 29,  // 85..96
    30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32,  // 97..108
    33, 33, 33, 33, 34, 34, 34, 34, 35, 35, 35, 35,  // 109..120
    36, 36, 36, 36, 37, 37, 37, 37,                  // 121..128
};

PpmPool::PpmPool() = default;

PpmPool::~PpmPool() { stopPool(); }

void PpmPool::startPool(int mb) {
  uint32_t size = static_cast<uint32_t>(mb) << 20;
  if (size == poolSize && base_ != nullptr) return;
  stopPool();
  // One unit more than the whole units: merging reads the stamp of the block behind the last
  // one, which must be there and must not look like a free block (the block comes zeroed).
  // The model reaches all over the pool for every symbol: a large block of the system's, on
  // large pages where it has them, spares most of the address translations.
  size_t allocation = size / UnitSize * UnitSize + UnitSize;
  base_ = static_cast<uint8_t*>(allocateLarge(allocation));
  if (base_ == nullptr) errorReporter().reportOutOfMemory();
  allocation_ = allocation;
  poolSize = size;
  heapStart = 0;
  heapEnd = heapStart + size / UnitSize * UnitSize;
}

void PpmPool::stopPool() {
  releaseLarge(base_, allocation_);
  base_ = nullptr;
  poolSize = 0;
}

void PpmPool::initPool() {
  std::memset(freeLists, 0, sizeof freeLists);
  nonEmpty_ = 0;
  textPos = heapStart;
  uint32_t size2 = UnitSize * (poolSize / 8 / UnitSize * 7);
  uint32_t size1 = poolSize - size2;
  unitsBase = unitsLow = textLimit = heapStart + size1;
  unitsHigh = unitsLow + size2;
  glueCountdown = 0;
}

uint32_t PpmPool::expandUnits(uint32_t block, int n) {
  int i0 = kIndexOfUnits[n];
  int i1 = kIndexOfUnits[n + 1];
  if (i0 == i1) return block;
  uint32_t moved = allocUnits(n + 1);
  if (moved != 0) {
    std::memcpy(base_ + moved, base_ + block, UnitSize * n);
    pushFree(i0, block);
  }
  return moved;
}

uint32_t PpmPool::shrinkUnits(uint32_t block, int n, int m) {
  int i0 = kIndexOfUnits[n];
  int i1 = kIndexOfUnits[m];
  if (i0 == i1) return block;
  if (freeLists[i1] != 0) {
    uint32_t moved = popFree(i1);
    std::memcpy(base_ + moved, base_ + block, UnitSize * m);
    pushFree(i0, block);
    return moved;
  }
  splitBlock(block, i0, i1);
  return block;
}

void PpmPool::freeUnits(uint32_t block, int n) { pushFree(kIndexOfUnits[n], block); }

void PpmPool::splitBlock(uint32_t block, int fromIndex, int toIndex) {
  int d = kUnitsOfIndex[fromIndex] - kUnitsOfIndex[toIndex];
  uint32_t rest = block + UnitSize * kUnitsOfIndex[toIndex];
  int k = kIndexOfUnits[d];
  if (kUnitsOfIndex[k] != d) {
    k--;
    pushFree(k, rest);
    rest += UnitSize * kUnitsOfIndex[k];
    d -= kUnitsOfIndex[k];
  }
  pushFree(kIndexOfUnits[d], rest);
}

// Merges neighbouring free blocks into larger ones. The work list is doubly linked through the
// blocks themselves: stamp 0xFFFF at byte 0, unit count at byte 2, next at 4 and previous at 8.
// Reference 0 stands for the list head, which lives here and not in the pool.
void PpmPool::glueFreeBlocks() {
  uint32_t headNext = 0, headPrev = 0;
  auto nextOf = [&](uint32_t node) { return node == 0 ? headNext : load32(node + 4); };
  auto setNext = [&](uint32_t node, uint32_t v) {
    if (node == 0)
      headNext = v;
    else
      store32(node + 4, v);
  };
  auto setPrev = [&](uint32_t node, uint32_t v) {
    if (node == 0)
      headPrev = v;
    else
      store32(node + 8, v);
  };
  auto unlink = [&](uint32_t node) {
    uint32_t next = load32(node + 4), prev = load32(node + 8);
    setNext(prev, next);
    setPrev(next, prev);
  };

  if (unitsLow != unitsHigh) base_[unitsLow] = 0;

  for (int i = 0; i < ClassCount; i++) {
    while (freeLists[i] != 0) {
      uint32_t block = popFree(i);
      // Insert at the front of the work list.
      uint32_t first = headNext;
      store32(block + 4, first);
      store32(block + 8, 0);
      setPrev(first, block);
      headNext = block;
      store16(block, 0xFFFF);
      store16(block + 2, kUnitsOfIndex[i]);
    }
  }
  (void)headPrev;

  for (uint32_t p = headNext; p != 0; p = nextOf(p)) {
    for (;;) {
      uint32_t count = load16(p + 2);
      uint32_t behind = p + UnitSize * count;
      if (load16(behind) != 0xFFFF) break;
      uint32_t behindCount = load16(behind + 2);
      if (count + behindCount >= 0x10000) break;
      unlink(behind);
      store16(p + 2, static_cast<uint16_t>(count + behindCount));
    }
  }

  while (headNext != 0) {
    uint32_t p = headNext;
    unlink(p);
    int count = load16(p + 2);
    for (; count > MaxUnits; count -= MaxUnits, p += UnitSize * MaxUnits)
      pushFree(ClassCount - 1, p);
    int k = kIndexOfUnits[count];
    if (kUnitsOfIndex[k] != count) {
      k--;
      int rest = count - kUnitsOfIndex[k];
      pushFree(rest - 1, p + UnitSize * kUnitsOfIndex[k]);
    }
    pushFree(k, p);
  }
}

uint32_t PpmPool::allocSlow(int index) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    glueFreeBlocks();
    if (freeLists[index] != 0) return popFree(index);
  }
  uint64_t larger = nonEmpty_ & (~uint64_t(0) << (index + 1));
  if (larger != 0) {
    int j = __builtin_ctzll(larger);
    uint32_t block = popFree(j);
    splitBlock(block, j, index);
    return block;
  }
  glueCountdown--;
  uint32_t bytes = UnitSize * kUnitsOfIndex[index];
  if (textLimit - textPos > bytes) {
    textLimit -= bytes;
    unitsBase -= bytes;
    return unitsBase;
  }
  return 0;
}
