#include <gtest/gtest.h>

#include "PpmTestSupport.h"

namespace {

std::vector<uint8_t> header(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  for (int i = 0; i < 4; i++) v.push_back(0);  // the range decoder's first code bytes
  return v;
}

TEST(PpmBlockHeader, FlagsGiveOrderAndPoolSize) {
  struct Case {
    uint8_t flags;
    int order;
  } cases[] = {{0xA5, 6}, {0xAF, 16}, {0xB0, 19}, {0xB1, 22}, {0xBF, 64}, {0xA1, 2}};
  for (const Case& c : cases) {
    PpmModel model;
    std::vector<uint8_t> bytes = header({c.flags, 3});
    MemoryByteSource in(bytes);
    int escape = 2;
    EXPECT_TRUE(model.startPpmBlock(in, escape)) << int(c.flags);
    EXPECT_EQ(model.order(), c.order) << int(c.flags);
    EXPECT_EQ(model.memory().poolSize, 4u << 20);
    EXPECT_EQ(escape, 2);
    EXPECT_EQ(in.pos, bytes.size());
  }
}

TEST(PpmBlockHeader, OrderOneFailsAndFreesThePool) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> good = header({0xA5, 0});
  MemoryByteSource in1(good);
  ASSERT_TRUE(model.startPpmBlock(in1, escape));
  std::vector<uint8_t> orderOne = header({0xA0, 0});
  MemoryByteSource in2(orderOne);
  EXPECT_FALSE(model.startPpmBlock(in2, escape));
  EXPECT_FALSE(model.hasMemory());
  // A continuation has nothing to continue now.
  std::vector<uint8_t> cont = header({0x80});
  MemoryByteSource in3(cont);
  EXPECT_FALSE(model.startPpmBlock(in3, escape));
}

TEST(PpmBlockHeader, ContinuationNeedsAModelAndKeepsIt) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> cont = header({0x80});
  MemoryByteSource in0(cont);
  EXPECT_FALSE(model.startPpmBlock(in0, escape));
  std::vector<uint8_t> start = header({0xA7, 1});
  MemoryByteSource in1(start);
  ASSERT_TRUE(model.startPpmBlock(in1, escape));
  MemoryByteSource in2(cont);
  EXPECT_TRUE(model.startPpmBlock(in2, escape));
  EXPECT_EQ(model.order(), 8);
  EXPECT_EQ(model.memory().poolSize, 2u << 20);
}

TEST(PpmBlockHeader, EscapeFlagReadsTheNewEscape) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> bytes = header({0xE5, 0, 0x7F});
  MemoryByteSource in(bytes);
  EXPECT_TRUE(model.startPpmBlock(in, escape));
  EXPECT_EQ(escape, 0x7F);
}

TEST(PpmBlockHeader, TruncatedHeaderFails) {
  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> bytes = {0xA5, 0, 1};
  MemoryByteSource in(bytes);
  EXPECT_FALSE(model.startPpmBlock(in, escape));
}

TEST(PpmModelStart, FreshModelTables) {
  PpmModel model;
  model.startModel(6, 1);
  PpmModelProbe probe{model};
  uint32_t root = probe.current();
  EXPECT_EQ(probe.symbolCount(root), 256u);
  EXPECT_EQ(probe.totalFreq(root), 257u);
  EXPECT_EQ(probe.hitRunStart(), -7);
  EXPECT_EQ(probe.binaryProb(0, 0), 0x4000 - 0x3CDD / 2);
  EXPECT_EQ(probe.binaryProb(127, 63), 0x4000 - 0x6051 / 129);
  EXPECT_EQ(probe.binaryProb(5, 8 + 3), 0x4000 - 0x48F3 / 7);
  SeeContext see = probe.see(24, 15);
  EXPECT_EQ(see.sum, (5 * 24 + 10) << 3);
  EXPECT_EQ(see.shift, 3);
  EXPECT_EQ(see.count, 4);
  EXPECT_EQ(probe.maskStamp(), 1);
  model.startModel(40, 1);
  EXPECT_EQ(probe.hitRunStart(), -13);
}

// The first guess of a context with two or more states: a hit on the first state, on a later one,
// and an escape. Each leaves lastHit, the intervals, the freqs and the masks as below; a miss (a
// later hit or an escape) clears lastHit, whatever the previous symbol left in it.
TEST(PpmModelSteps, FirstGuessSetsLastHitAndIntervals) {
  enum Step { FirstHit, LaterHit, Escape };
  struct Case {
    Step step;
    int lastHitBefore;
    int lastHitAfter;
    uint32_t lowCount, highCount, totalAfter;
    uint8_t freqE, freqT;  // the freqs of 'e' and 't' afterwards (in list order)
  } cases[] = {
      {FirstHit, 0, 1, 0, 10, 20, 14, 3},
      {LaterHit, 1, 0, 10, 13, 20, 10, 7},
      {Escape, 1, 0, 13, 16, 16, 10, 3},
      {Escape, 0, 0, 13, 16, 16, 10, 3},
  };
  for (const Case& c : cases) {
    PpmModel model;
    model.startModel(2, 1);
    PpmModelProbe probe{model};
    uint32_t root = probe.current();
    // 'e' freq 10 and 't' freq 3 out of 16: the first guess takes more than half.
    uint32_t ctx = probe.makeContext(root, {{'e', 10}, {'t', 3}}, 16);
    probe.setCurrent(ctx);
    probe.found() = probe.statesOf(root) + 6 * 'A';  // the previous symbol, 'A': high class
    probe.lastHit() = c.lastHitBefore;
    probe.hitRun() = -3;
    if (c.step == FirstHit) probe.firstGuessHit(ctx);
    if (c.step == LaterHit) probe.laterGuessHit(ctx, 1, 13);
    if (c.step == Escape) probe.firstGuessEscape(ctx, 13);

    SCOPED_TRACE(testing::Message() << "step " << c.step << " lastHit before " << c.lastHitBefore);
    EXPECT_EQ(probe.lastHit(), c.lastHitAfter);
    EXPECT_EQ(probe.hitRun(), c.step == FirstHit ? -2 : -3);
    EXPECT_EQ(probe.lowCount(), c.lowCount);
    EXPECT_EQ(probe.highCount(), c.highCount);
    EXPECT_EQ(probe.totalFreq(ctx), c.totalAfter);
    uint32_t st = probe.statesOf(ctx);
    EXPECT_EQ(probe.symbolOf(st), 'e');
    EXPECT_EQ(probe.freqOf(st), c.freqE);
    EXPECT_EQ(probe.freqOf(st + 6), c.freqT);
    if (c.step == Escape) {
      EXPECT_EQ(probe.found(), 0u);
      EXPECT_EQ(probe.maskedCount(), 2);
      EXPECT_EQ(probe.highBit(), 8);
      EXPECT_EQ(probe.mask('e'), probe.maskStamp());
      EXPECT_EQ(probe.mask('t'), probe.maskStamp());
      EXPECT_NE(probe.mask('A'), probe.maskStamp());
    } else {
      EXPECT_EQ(probe.found(), st + (c.step == FirstHit ? 0 : 6));
    }
  }
}

// After an escape from a two-state context the next binary context reads its probability in
// the column of a miss: 0 (lastHit) + 2 (a parent of two states) + 8 (previous symbol 'A') +
// 16 ('x' is of the high class) + 32 (a run of misses).
TEST(PpmModelSteps, BinaryContextAfterAnEscapeReadsTheMissColumn) {
  PpmModel model;
  model.startModel(2, 1);
  PpmModelProbe probe{model};
  uint32_t root = probe.current();
  uint32_t two = probe.makeContext(root, {{'e', 10}, {'t', 3}}, 16);
  uint32_t one = probe.makeContext(two, {{'x', 1}});
  probe.setCurrent(two);
  probe.found() = probe.statesOf(root) + 6 * 'A';
  probe.lastHit() = 1;  // left by the symbol before
  probe.hitRun() = -3;
  probe.firstGuessEscape(two, 13);
  // The escape is resolved further down (a masked hit on 'A' here), then the next symbol's
  // context is the binary one.
  probe.found() = probe.statesOf(root) + 6 * 'A';
  EXPECT_EQ(probe.binaryColumn(one), 0 + 2 + 8 + 16 + 32);
}

TEST(PpmMinimalReset, GivesOrderTwoInOneMegabyte) {
  PpmModel model;
  model.startModel(16, 8);
  model.resetPpmMinimal();
  EXPECT_EQ(model.order(), 2);
  EXPECT_EQ(model.memory().poolSize, 1u << 20);
}

// Records that only a damaged model can hold: a zero total (the count's scale) and a state array
// outside the pool. Both must come back as corrupt data, never as a division by zero or a read
// outside the pool.
TEST(PpmCorruptModel, ZeroScaleAndWildStatesAreCorrupt) {
  std::vector<uint8_t> bytes(64, 0x55);
  {
    PpmModel model;
    model.startModel(6, 1);
    MemoryByteSource in(bytes);
    int escape = 2;
    std::vector<uint8_t> h = header({0x80});
    MemoryByteSource hin(h);
    ASSERT_TRUE(model.startPpmBlock(hin, escape));
    PpmModelProbe probe{model};
    probe.setTotalFreq(probe.current(), 0);
    EXPECT_EQ(model.decodePpmSymbol(), -1);
  }
  {
    PpmModel model;
    model.startModel(6, 1);
    int escape = 2;
    std::vector<uint8_t> h = header({0x80});
    MemoryByteSource hin(h);
    ASSERT_TRUE(model.startPpmBlock(hin, escape));
    PpmModelProbe probe{model};
    probe.setStates(probe.current(), 0xFFFFFFF0u);
    EXPECT_EQ(model.decodePpmSymbol(), -1);
  }
}

TEST(PpmCorruptModel, DecodingWithoutABlockFails) {
  PpmModel model;
  EXPECT_EQ(model.decodePpmSymbol(), -1);
}

}  // namespace
