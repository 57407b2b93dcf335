// The model's steps against values worked out by hand from the rules of the model: binary
// contexts, the escape estimators, rescaling, successor building, the update that adds a symbol
// to longer contexts, and the restart when the text area is full. None of them goes through the
// encoder, so a rule misread alike on both sides still shows here.
#include <gtest/gtest.h>

#include "PpmTestSupport.h"

namespace {

using States = std::vector<std::pair<uint8_t, uint8_t>>;

States firstStates(int n) {
  States s;
  for (int i = 0; i < n; i++) s.push_back({static_cast<uint8_t>(0xA0 + i), 1});
  return s;
}

struct Fixture {
  PpmModel model;
  PpmModelProbe probe{model};
  uint32_t root = 0;
  explicit Fixture(int order = 6) {
    model.startModel(order, 1);
    root = probe.current();
  }
  uint32_t rootState(int symbol) const {
    return probe.statesOf(root) + 6 * static_cast<uint32_t>(symbol);
  }
};

// The column of a binary context: lastHit + binaryCol[parent's count - 1] + the previous
// symbol's class + 2 x the state symbol's class + 32 while hitRun < 0.
TEST(PpmStepValues, BinaryContextColumn) {
  struct Case {
    int parentCount;
    uint8_t previous, symbol;
    int lastHit, hitRun, column;
  } cases[] = {
      {1, 'a', '0', 0, 5, 8},       // 0 + 0 + 8 + 0
      {2, ' ', 'x', 1, -1, 51},     // 1 + 2 + 0 + 16 + 32
      {3, 0x3F, 0x40, 0, 0, 20},    // 0 + 4 + 0 + 16
      {11, 0x40, 0x00, 1, 0, 13},   // 1 + 4 + 8
      {12, 0xFF, 0xFF, 1, -7, 63},  // 1 + 6 + 8 + 16 + 32
      {256, 0x00, 0x00, 0, 0, 6},   // the root as parent
  };
  for (const Case& c : cases) {
    Fixture f;
    uint32_t parent = c.parentCount == 256 ? f.root
                      : c.parentCount == 1
                          ? f.probe.makeContext(f.root, {{'q', 3}})
                          : f.probe.makeContext(f.root, firstStates(c.parentCount), 100);
    uint32_t one = f.probe.makeContext(parent, {{c.symbol, 1}});
    f.probe.found() = f.rootState(c.previous);
    f.probe.lastHit() = c.lastHit;
    f.probe.hitRun() = c.hitRun;
    EXPECT_EQ(f.probe.binaryColumn(one), c.column) << "parent count " << c.parentCount;
  }
}

// A hit adds 128 - (p + 32) / 128 to p, a miss takes (p + 32) / 128 away and picks escInit from
// the new p / 1024. The state's freq grows on a hit up to 128.
TEST(PpmStepValues, BinaryContextHitAndMiss) {
  struct Case {
    uint8_t freq;
    uint16_t p;
    bool hit;
    uint16_t pAfter;
    uint8_t freqAfter;
    uint32_t lowCount, highCount;
    int escInit;  // after a miss
  } cases[] = {
      {1, 8594, true, 8655, 2, 0, 8594, 0},
      {128, 8594, true, 8655, 128, 0, 8594, 0},
      {2, 16000, true, 16003, 3, 0, 16000, 0},
      {1, 8594, false, 8527, 1, 8594, 0x4000, 4},     // 8527 / 1024 = 8
      {5, 16000, false, 15875, 5, 16000, 0x4000, 2},  // 15
      {5, 1000, false, 992, 5, 1000, 0x4000, 25},     // 0
  };
  for (const Case& c : cases) {
    Fixture f;
    uint32_t one = f.probe.makeContext(f.root, {{'x', c.freq}});
    f.probe.found() = f.rootState('e');
    f.probe.hitRun() = 3;
    f.probe.escInit() = 99;
    int column = f.probe.binaryColumn(one);
    f.probe.binaryProbRef(c.freq - 1, column) = c.p;
    f.probe.binaryStep(one, c.hit);
    SCOPED_TRACE(testing::Message() << "p " << c.p << (c.hit ? " hit" : " miss"));
    uint32_t st = PpmModelProbe::singleOf(one);
    EXPECT_EQ(f.probe.binaryProbRef(c.freq - 1, column), c.pAfter);
    EXPECT_EQ(f.probe.freqOf(st), c.freqAfter);
    EXPECT_EQ(f.probe.lowCount(), c.lowCount);
    EXPECT_EQ(f.probe.highCount(), c.highCount);
    EXPECT_EQ(f.probe.lastHit(), c.hit ? 1 : 0);
    EXPECT_EQ(f.probe.hitRun(), c.hit ? 4 : 3);
    if (c.hit) {
      EXPECT_EQ(f.probe.found(), st);
      EXPECT_EQ(f.probe.escInit(), 99);
    } else {
      EXPECT_EQ(f.probe.found(), 0u);
      EXPECT_EQ(f.probe.escInit(), c.escInit);
      EXPECT_EQ(f.probe.maskedCount(), 1);
      EXPECT_EQ(f.probe.mask('x'), f.probe.maskStamp());
    }
  }
}

// The estimator of an escape with exclusions: row seeRow[d - 1] and column k from the counts,
// mean sum >> shift taken off sum; the root uses the dummy with an escape frequency of 1.
TEST(PpmStepValues, EscapeEstimatorChoiceAndMean) {
  struct Case {
    int count, parentCount, totalFreq, masked, highBit;
    int row, column;  // -1: the dummy
    uint16_t sumBefore, sumAfter;
    uint32_t escFreq;
  } cases[] = {
      // d = 3: row 2; k = 1 (3 < 10 - 5) + 2 (40 < 55) + 8
      {5, 10, 40, 2, 8, 2, 11, 160, 140, 20},
      // d = 2: row 1; k = 4 (5 masked > 2)
      {7, 8, 100, 5, 0, 1, 4, 120, 105, 15},
      // d = 10: row 6 (indexes 9..12); k = 2 (200 < 220)
      {20, 20, 200, 10, 0, 6, 2, 320, 280, 40},
      // a mean of 0 still gives an escape frequency of 1
      {7, 8, 100, 5, 0, 1, 4, 5, 5, 1},
      {256, 0, 0, 3, 8, -1, -1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    uint32_t ctx = f.root;
    if (c.count != 256) {
      uint32_t parent = f.probe.makeContext(f.root, firstStates(c.parentCount), 1000);
      ctx = f.probe.makeContext(parent, firstStates(c.count), static_cast<uint32_t>(c.totalFreq));
    }
    f.probe.maskedCountRef() = c.masked;
    f.probe.highBitRef() = c.highBit;
    SeeContext* want = c.row < 0 ? f.probe.seeDummy() : &f.probe.seeRef(c.row, c.column);
    if (c.row >= 0) want->sum = c.sumBefore;
    uint16_t dummyBefore = f.probe.seeDummy()->sum;
    uint32_t escFreq = 0;
    SeeContext* see =
        f.probe.makeEscapeFreq(ctx, static_cast<uint32_t>(c.count - c.masked), &escFreq);
    SCOPED_TRACE(testing::Message() << "count " << c.count << " masked " << c.masked);
    EXPECT_EQ(see, want);
    EXPECT_EQ(escFreq, c.escFreq);
    EXPECT_EQ(see->sum, c.row < 0 ? dummyBefore : c.sumAfter);
  }
}

// After a masked hit the estimator counts down and, at 0, doubles its sum and widens its period
// (up to shift 7); after another escape it adds the whole scale (16-bit).
TEST(PpmStepValues, EscapeEstimatorUpdates) {
  struct Case {
    bool hit;
    SeeContext before, after;
  } cases[] = {
      {true, {100, 3, 4}, {100, 3, 3}},   {true, {100, 3, 1}, {200, 4, 24}},
      {true, {100, 6, 1}, {200, 7, 192}}, {true, {100, 7, 1}, {100, 7, 1}},
      {false, {100, 3, 4}, {130, 3, 4}},  {false, {65530, 3, 4}, {24, 3, 4}},
  };
  for (const Case& c : cases) {
    Fixture f(4);
    uint32_t ctx = f.probe.makeContext(f.root, {{'a', 6}, {'b', 2}, {'c', 1}}, 12);
    SeeContext* see = &f.probe.seeRef(3, 5);
    *see = c.before;
    f.probe.hitRun() = 9;
    f.probe.scale() = 30;
    uint8_t stamp = f.probe.maskStamp();
    uint32_t b = f.probe.statesOf(ctx) + 6;
    if (c.hit)
      f.probe.maskedHit(ctx, see, b);
    else
      f.probe.maskedEscape(ctx, see);
    SCOPED_TRACE(testing::Message()
                 << "sum " << c.before.sum << " shift " << int(c.before.shift) << " count "
                 << int(c.before.count) << (c.hit ? " hit" : " escape"));
    EXPECT_EQ(see->sum, c.after.sum);
    EXPECT_EQ(see->shift, c.after.shift);
    EXPECT_EQ(see->count, c.after.count);
    if (c.hit) {
      EXPECT_EQ(f.probe.freqOf(b), 6);
      EXPECT_EQ(f.probe.totalFreq(ctx), 16u);
      EXPECT_EQ(f.probe.found(), b);
      EXPECT_EQ(f.probe.maskStamp(), uint8_t(stamp + 1));
      EXPECT_EQ(f.probe.hitRun(), f.probe.hitRunStart());
    } else {
      EXPECT_EQ(f.probe.maskedCount(), 3);
      EXPECT_EQ(f.probe.hitRun(), 9);
    }
  }
}

// Rescaling: the found state goes first, gets 4 more, all freqs are halved (rounded up while
// orderDrop != 0), states that overtake an earlier one move up, states left at 0 are dropped,
// and half the escape count (rounded up) goes back into totalFreq.
TEST(PpmStepValues, Rescale) {
  struct Case {
    const char* what;
    States states;
    uint32_t total;
    int foundIndex, orderDrop;
    States after;
    uint32_t totalAfter;
  } cases[] = {
      // esc = 174 - 129 - 30 - 8 - 1 = 6, 3 of it back
      {"round up",
       {{'A', 30}, {'B', 8}, {'C', 125}, {'D', 1}},
       170,
       2,
       1,
       {{'C', 65}, {'A', 15}, {'B', 4}, {'D', 1}},
       88},
      // D falls to 0 and is dropped: esc 6 + 1, 4 of it back
      {"round down",
       {{'A', 30}, {'B', 8}, {'C', 125}, {'D', 1}},
       170,
       2,
       0,
       {{'C', 64}, {'A', 15}, {'B', 4}},
       87},
      // B (5 -> 3) overtakes A (3 -> 2)
      {"reorder", {{'A', 3}, {'B', 5}, {'C', 125}}, 136, 2, 1, {{'C', 65}, {'B', 3}, {'A', 2}}, 72},
      // three states dropped: 5 states in 3 units become 2 states in 1
      {"shrink",
       {{'C', 125}, {'A', 10}, {'B', 1}, {'D', 1}, {'E', 1}},
       140,
       0,
       0,
       {{'C', 64}, {'A', 5}},
       72},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.probe.orderDrop() = c.orderDrop;
    uint32_t ctx = f.probe.makeContext(f.root, c.states, c.total);
    uint32_t array = f.probe.statesOf(ctx);
    f.probe.found() = array + 6 * static_cast<uint32_t>(c.foundIndex);
    f.probe.rescale(ctx);
    SCOPED_TRACE(c.what);
    ASSERT_EQ(f.probe.symbolCount(ctx), c.after.size());
    EXPECT_EQ(f.probe.totalFreq(ctx), c.totalAfter);
    uint32_t st = f.probe.statesOf(ctx);
    for (size_t i = 0; i < c.after.size(); i++) {
      EXPECT_EQ(f.probe.symbolOf(st + 6 * i), c.after[i].first) << i;
      EXPECT_EQ(f.probe.freqOf(st + 6 * i), c.after[i].second) << i;
    }
    EXPECT_EQ(f.probe.found(), st);
    if (std::string(c.what) == "shrink") {
      // Split in place: the two units behind the first go on the list of two units.
      EXPECT_EQ(st, array);
      EXPECT_EQ(f.probe.pool().freeLists[1], array + 12);
    }
  }
}

// Two states of which one falls to 0: the context becomes a one-state context; the freq is
// halved (rounded up) for each halving of the escape count down to 1, and the array is freed.
TEST(PpmStepValues, RescaleToOneState) {
  Fixture f;
  f.probe.orderDrop() = 0;
  uint32_t ctx = f.probe.makeContext(f.root, {{'A', 1}, {'C', 125}}, 128);
  uint32_t array = f.probe.statesOf(ctx);
  f.probe.setNext(array + 6, 0x1234);
  f.probe.found() = array + 6;
  f.probe.rescale(ctx);
  // C: 129 -> 64; A: 0; esc (132 - 129 - 1) + 1 = 3 -> 1 after one halving; freq 64 -> 32.
  uint32_t single = PpmModelProbe::singleOf(ctx);
  EXPECT_EQ(f.probe.symbolCount(ctx), 1u);
  EXPECT_EQ(f.probe.found(), single);
  EXPECT_EQ(f.probe.symbolOf(single), 'C');
  EXPECT_EQ(f.probe.freqOf(single), 32);
  EXPECT_EQ(f.probe.nextOf(single), 0x1234u);
  EXPECT_EQ(f.probe.pool().freeLists[0], array);
}

// Building the successor of a symbol whose next is still a text position: one new one-state
// context per listed state, holding the text's next byte with a freq from the context that the
// walk reached: 1 + (2cf <= s0 ? (5cf > s0) : (2cf + 3s0 - 1) / (2s0)), cf = freq - 1,
// s0 = totalFreq - symbolCount - cf; or the freq of a one-state context.
TEST(PpmStepValues, SuccessorFreq) {
  struct Case {
    States reached;  // the longer context, holding 'b'
    uint32_t total;
    uint8_t newFreq;
  } cases[] = {
      {{{'b', 1}, {'c', 3}}, 8, 1},             // cf 0, s0 6
      {{{'c', 3}, {'b', 5}, {'d', 2}}, 20, 2},  // cf 4, s0 13: 8 <= 13, 20 > 13
      {{{'c', 3}, {'b', 3}, {'d', 2}}, 30, 1},  // cf 2, s0 25: 4 <= 25, 10 <= 25
      {{{'b', 10}, {'c', 1}}, 20, 3},           // cf 9, s0 9: 1 + 44 / 18
      {{{'b', 30}, {'c', 2}}, 40, 5},           // cf 29, s0 9: 1 + 84 / 18
      {{{'b', 7}}, 0, 7},                       // one state
  };
  for (const Case& c : cases) {
    Fixture f;
    // current (two states, 'a' found) under the root; the root's 'a' leads to the reached
    // context, and 'a' of current still points into the text, at "b".
    uint32_t reached = f.probe.makeContext(f.root, c.reached, c.total);
    uint32_t current = f.probe.makeContext(f.root, {{'a', 2}, {'z', 1}}, 5);
    f.probe.setNext(f.rootState('a'), reached);
    uint32_t up = f.probe.appendText('b');
    uint32_t found = f.probe.statesOf(current);
    f.probe.setNext(found, up);
    f.probe.setCurrent(current);
    f.probe.found() = found;
    uint32_t child = f.probe.buildSuccessors(false, 0);
    SCOPED_TRACE(testing::Message() << "reached total " << c.total);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(f.probe.nextOf(found), child);
    EXPECT_EQ(f.probe.symbolCount(child), 1u);
    EXPECT_EQ(f.probe.parentOf(child), reached);
    uint32_t single = PpmModelProbe::singleOf(child);
    EXPECT_EQ(f.probe.symbolOf(single), 'b');
    EXPECT_EQ(f.probe.freqOf(single), c.newFreq);
    EXPECT_EQ(f.probe.nextOf(single), up + 1);
  }
}

// The update after a symbol found in current after an escape from a longer one-state context
// (top): the parent's state gains 2 (moving before an equal neighbour), the symbol goes into
// the text, and top becomes a two-state context with the new state's freq from cf and sf:
// s0 = 16 - 2 - (fs.freq - 1); top's freq 3 -> 6, total 6 + escInit 4; cf = 2 fs.freq (total
// + 6), sf = s0 + total.
TEST(PpmStepValues, UpdateAddsTheSymbolToLongerContexts) {
  struct Case {
    uint8_t foundFreq;
    uint8_t newFreq;
    uint32_t topTotal;
  } cases[] = {
      {8, 7, 17},  // s0 7, cf 256, sf 17: 4 + 3 (>= 153, 204, 255), total + 7
      {1, 2, 13},  // s0 14, cf 32, sf 24: 1 + 1 (32 > 24), total + 3
  };
  for (const Case& c : cases) {
    Fixture f;
    uint32_t current = f.probe.makeContext(f.root, {{'s', c.foundFreq}, {'t', 4}}, 16);
    uint32_t top = f.probe.makeContext(current, {{'x', 3}});
    f.probe.setCurrent(current);
    f.probe.top() = top;
    f.probe.found() = f.probe.statesOf(current);
    f.probe.orderDrop() = 1;
    f.probe.escInit() = 4;
    uint32_t text = f.probe.pool().textPos;
    ASSERT_TRUE(f.probe.afterSymbol());
    SCOPED_TRACE(testing::Message() << "found freq " << int(c.foundFreq));
    // The root's 's' (freq 1, as its left neighbour 'r') moves before it and gains 2.
    EXPECT_EQ(f.probe.symbolOf(f.rootState('r')), 's');
    EXPECT_EQ(f.probe.freqOf(f.rootState('r')), 3);
    EXPECT_EQ(f.probe.totalFreq(f.root), 259u);
    // The text holds 's'; found's successor is the text position behind it.
    EXPECT_EQ(f.probe.pool().textPos, text + 1);
    EXPECT_EQ(*f.probe.pool().at(text), 's');
    EXPECT_EQ(f.probe.nextOf(f.probe.statesOf(current)), text + 1);
    ASSERT_EQ(f.probe.symbolCount(top), 2u);
    EXPECT_EQ(f.probe.totalFreq(top), c.topTotal);
    uint32_t st = f.probe.statesOf(top);
    EXPECT_EQ(f.probe.symbolOf(st), 'x');
    EXPECT_EQ(f.probe.freqOf(st), 6);
    EXPECT_EQ(f.probe.symbolOf(st + 6), 's');
    EXPECT_EQ(f.probe.freqOf(st + 6), c.newFreq);
    EXPECT_EQ(f.probe.nextOf(st + 6), text + 1);
    EXPECT_EQ(f.probe.current(), current);
    EXPECT_EQ(f.probe.top(), current);
    EXPECT_EQ(f.probe.orderDrop(), 1);
  }
}

// When the text area is full the model starts again at once: a fresh root, orderDrop at the
// maximum order, an empty text area and clear masks.
TEST(PpmStepValues, FullTextAreaRestartsTheModel) {
  Fixture f(5);
  uint32_t current = f.probe.makeContext(f.root, {{'s', 3}, {'t', 4}}, 16);
  f.probe.setCurrent(current);
  f.probe.top() = current;
  f.probe.found() = f.probe.statesOf(current);
  f.probe.orderDrop() = 2;
  f.probe.pool().textLimit = f.probe.pool().textPos + 1;
  f.probe.firstGuessEscape(current, 7);  // leaves masks set
  f.probe.found() = f.probe.statesOf(current);
  ASSERT_TRUE(f.probe.afterSymbol());
  uint32_t root = f.probe.current();
  EXPECT_EQ(f.probe.top(), root);
  EXPECT_EQ(f.probe.symbolCount(root), 256u);
  EXPECT_EQ(f.probe.totalFreq(root), 257u);
  EXPECT_EQ(f.probe.parentOf(root), 0u);
  EXPECT_EQ(f.probe.orderDrop(), 5);
  EXPECT_EQ(f.probe.pool().textPos, 0u);
  EXPECT_EQ(f.probe.maskStamp(), 1);
  EXPECT_TRUE(f.probe.masksClear());
  EXPECT_EQ(f.probe.found(), f.probe.statesOf(root));
}

}  // namespace
