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
