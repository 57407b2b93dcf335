#include <gtest/gtest.h>

#include <cstring>

#include "unpack/PpmPool.h"

namespace {

// A pool whose two units areas are used up, so that every request below is served from the
// free lists (or the text area), which is what the class and merge rules are about.
struct DrainedPool {
  PpmPool pool;
  DrainedPool() {
    pool.startPool(1);
    pool.initPool();
    std::memset(pool.at(pool.heapStart), 0, pool.poolSize);
    pool.unitsLow = pool.unitsHigh;
    pool.glueCountdown = 1;  // no merging unless a test asks for it
  }
  int listLength(int index) const {
    int n = 0;
    for (uint32_t b = pool.freeLists[index]; b != 0; n++) {
      uint32_t next;
      std::memcpy(&next, pool.at(b), 4);
      b = next;
    }
    return n;
  }
};

TEST(PpmPool, InitSplitsOneMegabyteIntoTextAndUnits) {
  PpmPool pool;
  pool.startPool(1);
  pool.initPool();
  const uint32_t size2 = 84 * ((1u << 20) / 96);
  EXPECT_EQ(pool.unitsHigh - pool.unitsLow, size2);
  EXPECT_EQ(pool.unitsLow - pool.heapStart, (1u << 20) - size2);
  EXPECT_EQ(pool.textLimit, pool.unitsLow);
  EXPECT_EQ(pool.unitsBase, pool.unitsLow);
  EXPECT_EQ(pool.heapEnd - pool.heapStart, (1u << 20) / 12 * 12);
  EXPECT_EQ(size2 % 12, 0u);
}

TEST(PpmPool, IndexOfUnitsIsTheSmallestClassThatFits) {
  for (int n = 1; n <= 128; n++) {
    int i = PpmPool::indexOfUnits(n);
    EXPECT_GE(PpmPool::unitsOfIndex(i), n) << n;
    if (i > 0) {
      EXPECT_LT(PpmPool::unitsOfIndex(i - 1), n) << n;
    }
  }
  EXPECT_EQ(PpmPool::indexOfUnits(5), 4);
  EXPECT_EQ(PpmPool::unitsOfIndex(37), 128);
}

TEST(PpmPool, UnitsComeFromBothEndsOfTheUnitsArea) {
  PpmPool pool;
  pool.startPool(1);
  pool.initPool();
  uint32_t low = pool.unitsLow, high = pool.unitsHigh;
  EXPECT_EQ(pool.allocContext(), high - 12);
  EXPECT_EQ(pool.allocUnits(5), low);  // class of 6 units
  EXPECT_EQ(pool.unitsLow, low + 6 * 12);
}

TEST(PpmPool, SplitOfTwelveUnitsDownToFiveLeavesSixOnClassFour) {
  DrainedPool d;
  uint32_t block = d.pool.unitsBase + 40 * 12;  // any 12-unit area of the units area
  d.pool.freeUnits(block, 12);
  uint32_t got = d.pool.allocUnits(5);
  EXPECT_EQ(got, block);
  EXPECT_EQ(d.pool.freeLists[4], block + 6 * 12);
  EXPECT_EQ(d.listLength(4), 1);
  EXPECT_EQ(d.pool.freeLists[PpmPool::indexOfUnits(12)], 0u);
}

TEST(PpmPool, ExpandMovesOnlyAcrossClasses) {
  PpmPool pool;
  pool.startPool(1);
  pool.initPool();
  uint32_t two = pool.allocUnits(2);
  std::memset(pool.at(two), 0xAB, 24);
  uint32_t three = pool.expandUnits(two, 2);
  EXPECT_NE(three, two);
  EXPECT_EQ(pool.at(three)[23], 0xAB);
  EXPECT_EQ(pool.freeLists[1], two);  // the old block went back to its class
  uint32_t five = pool.allocUnits(5);
  EXPECT_EQ(pool.expandUnits(five, 5), five);
}

TEST(PpmPool, ShrinkTakesAFreeBlockOrSplits) {
  DrainedPool d;
  uint32_t big = d.pool.unitsBase + 24 * 12;
  uint32_t small = big - 4 * 12;
  d.pool.freeUnits(small, 4);
  EXPECT_EQ(d.pool.shrinkUnits(big, 24, 4), small);
  EXPECT_EQ(d.pool.freeLists[PpmPool::indexOfUnits(24)], big);
  uint32_t other = big + 100 * 12;
  EXPECT_EQ(d.pool.shrinkUnits(other, 8, 2), other);  // no free 2-unit block: split
  EXPECT_EQ(d.pool.freeLists[PpmPool::indexOfUnits(6)], other + 2 * 12);
}

TEST(PpmPool, MergingJoinsNeighboursAndSplitsAt128Units) {
  DrainedPool d;
  uint32_t a = d.pool.unitsBase + 10 * 12;
  d.pool.freeUnits(a, 128);
  d.pool.freeUnits(a + 128 * 12, 64);
  d.pool.glueCountdown = 0;
  // Nothing of 2 units is free: the merge runs first, then the request splits a big block.
  uint32_t got = d.pool.allocUnits(2);
  EXPECT_EQ(d.pool.glueCountdown, 255u);
  // After the merge: 128 units at a on list 37 and 64 units behind them on list 21; the
  // request for 2 units then split the 64-unit block (the first non-empty list above class 1).
  EXPECT_EQ(got, a + 128 * 12);
  EXPECT_EQ(d.pool.freeLists[37], a);
  EXPECT_EQ(d.pool.freeLists[21], 0u);
  EXPECT_EQ(d.pool.freeLists[20], a + 128 * 12 + 2 * 12);  // 62 = 60 + 2
  EXPECT_EQ(d.pool.freeLists[1], a + 128 * 12 + 62 * 12);
}

TEST(PpmPool, MergeResultIsVisibleOnTheLists) {
  DrainedPool d;
  uint32_t a = d.pool.unitsBase + 10 * 12;
  d.pool.freeUnits(a, 128);
  d.pool.freeUnits(a + 128 * 12, 32);
  d.pool.freeUnits(a + 160 * 12, 32);
  d.pool.glueCountdown = 0;
  // Three neighbours make 192 units again; a request for 64 units finds its list filled by
  // the merge itself.
  EXPECT_EQ(d.pool.allocUnits(64), a + 128 * 12);
  EXPECT_EQ(d.pool.freeLists[37], a);
  EXPECT_EQ(d.pool.freeLists[13], 0u);
  EXPECT_EQ(d.pool.glueCountdown, 255u);
}

TEST(PpmPool, ExhaustionTakesFromTheTextAreaThenFails) {
  DrainedPool d;
  d.pool.glueCountdown = 5;
  uint32_t base = d.pool.unitsBase;
  EXPECT_EQ(d.pool.allocContext(), base - 12);
  EXPECT_EQ(d.pool.textLimit, base - 12);
  EXPECT_EQ(d.pool.glueCountdown, 4u);
  d.pool.textPos = d.pool.textLimit - 12;  // exactly one unit left: not more than asked
  EXPECT_EQ(d.pool.allocContext(), 0u);
}

}  // namespace
