#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "UnpackHarness.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() % 7 + 'a');
  return v;
}

// Every kind of main-table symbol in a random mix, checked against a byte-by-byte model.
TEST(LzDecoder, RandomMixOfAllSymbolKinds) {
  std::mt19937 rng(42);
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(400, 1)) s.literal(b);
  uint32_t lastLength = 0, lastDistance = 0;
  static const uint32_t kDistances[] = {
      1,   2,    3,      4,      5,      9,      17,      33,      64,       65,      100,
      255, 4096, 0x1FFF, 0x2000, 0x3FFF, 0xFFFF, 0x3FFFF, 0x40000, 0x123456, 0x400000};
  for (int i = 0; i < 5000; i++) {
    switch (rng() % 6) {
      case 0: s.literal(uint8_t(rng())); break;
      case 1: {
        uint32_t d = kDistances[rng() % (sizeof kDistances / sizeof kDistances[0])];
        uint32_t minLen = 3 + (d >= 0x2000) + (d >= 0x40000);
        uint32_t len = minLen + rng() % (256);
        s.longMatch(len, d);
        lastLength = len;
        lastDistance = d;
        break;
      }
      case 2: {
        uint32_t d = 1 + rng() % 256;
        s.shortMatch(d);
        lastLength = 2;
        lastDistance = d;
        break;
      }
      case 3:
        if (s.recent[0] != 0) {
          uint32_t r = rng() % 4;
          if (s.recent[r] == 0) break;
          uint32_t len = 2 + rng() % 256;
          s.repeatMatch(r, len);
          lastLength = len;
          lastDistance = s.recent[0];
        }
        break;
      case 4: s.repeatLast(lastLength, lastDistance); break;
      case 5:
        if (rng() % 50 == 0) {
          s.endNewTables();
          s.tables(TableSet());
        }
        break;
    }
  }
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), int64_t(s.expected.size()));
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

// Codes of 12 to 15 bits with the most extra bits leave the bit buffer short inside a match:
// a long match right behind a direct literal entry needs more bits before its distance, a far
// distance after long codes before its low bits. Literals and matches alternate at random.
TEST(LzDecoder, LongCodesRunTheBitBufferShortWithinAMatch) {
  TableSet set;
  std::memset(set.lengths, 15, 299);
  for (int c = 'a'; c < 'a' + 12; c++) set.lengths[c] = 12;  // direct literal entries
  std::memset(set.lengths + 299, 15, 60);
  std::memset(set.lengths + 359, 15, 17);
  std::mt19937 rng(7);
  LzStreamWriter s;
  s.tables(set);
  for (int i = 0; i < 2000; i++) s.literal(uint8_t('a' + rng() % 12));
  while (s.expected.size() < 48 * 1024) {
    const uint32_t seen = uint32_t(s.expected.size());
    if (rng() % 2) s.literal(uint8_t('a' + rng() % 12));
    // Length slots 24..27 (five extra bits), distances with 7 to 11 extra bits above the low four.
    s.longMatch(135 + rng() % 120, seen / 2 + rng() % (seen / 2));
  }
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), int64_t(s.expected.size()));
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

// The match length grows by one from distance 0x2000 and by two from 0x40000; the longest
// match is slot 27 with all extra bits at such a distance.
TEST(LzDecoder, LongMatchLengthsDependOnDistance) {
  struct Case {
    uint32_t slot, extra, distance, length;
  } cases[] = {
      {0, 0, 0x1FFF, 3},  {0, 0, 0x2000, 4},      {0, 0, 0x3FFFF, 4},
      {0, 0, 0x40000, 5}, {27, 31, 0x40000, 260}, {27, 31, 0x1000, 258},
  };
  for (const Case& c : cases) {
    LzStreamWriter s;
    s.tables(TableSet());
    s.literal('x');
    s.main.put(s.w, 271 + c.slot);
    if (kLzSlots.lengthBits[c.slot]) s.w.put(c.extra, kLzSlots.lengthBits[c.slot]);
    uint32_t d = 59;
    while (kLzSlots.distanceBase[d] > c.distance - 1) d--;
    s.dist.put(s.w, d);
    uint32_t extra = c.distance - 1 - kLzSlots.distanceBase[d];
    uint32_t bits = kLzSlots.distanceBits[d];
    if (d <= 9) {
      if (bits) s.w.put(extra, bits);
    } else {
      if (bits > 4) s.w.put(extra >> 4, bits - 4);
      s.low.put(s.w, extra & 15);
    }
    s.endFile(false);
    UnpackHarness h;
    EXPECT_EQ(h.run(s.finish(), 1000).size(), 1 + c.length) << c.distance;
  }
}

// Symbol 16 of the low-distance table makes this and the next 15 long distances reuse the last
// low bits; a new LZ block header cancels what is left of the run.
TEST(LzDecoder, LowDistanceRepeatAndItsResetByABlockHeader) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(3000, 2)) s.literal(b);
  s.longMatch(5, 1000 + 7);  // low bits of 1006 - 1 - base: whatever; the next use the same
  // Distances in slots >= 10 whose extra & 15 equals that of the first match.
  auto sameLow = [&](uint32_t distance) {
    uint32_t d = 59;
    while (kLzSlots.distanceBase[d] > distance - 1) d--;
    return (distance - 1 - kLzSlots.distanceBase[d]) & 15;
  };
  uint32_t low = sameLow(1007);
  std::vector<uint32_t> distances;
  for (uint32_t dist = 40; distances.size() < 17; dist++)
    if (sameLow(dist) == low) distances.push_back(dist);
  s.longMatch(6, distances[0], LzStreamWriter::SendRepeat);
  for (int i = 1; i < 16; i++) s.longMatch(7, distances[i], LzStreamWriter::SendNothing);
  s.longMatch(8, 2001);  // the run is over: low bits read again
  // A run started, then cut short by new tables.
  uint32_t dist2 = 40;
  while (sameLow(dist2) != sameLow(2001)) dist2++;
  s.longMatch(6, dist2, LzStreamWriter::SendRepeat);
  s.endNewTables();
  s.tables(TableSet());
  s.longMatch(9, 2500);
  s.literal('!');
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 1 << 20) == s.expected);
}

TEST(LzDecoder, RepeatCodesReorderRecentDistances) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(500, 3)) s.literal(b);
  for (uint32_t d : {11u, 22u, 33u, 44u}) s.longMatch(3, d);  // recent: 44 33 22 11
  s.repeatMatch(0, 2);                                        // 44 first, order kept
  s.repeatMatch(3, 5);                                        // 11 comes to the front: 11 44 33 22
  s.repeatMatch(2, 7);                                        // 33: 33 11 44 22
  s.repeatMatch(3, 2);                                        // 22
  s.repeatLast(2, 22);  // code 258: same match again, distances unchanged
  s.repeatMatch(1, 257);
  s.shortMatch(256);    // code 270 with extra bits 63
  s.repeatMatch(0, 3);  // the short distance went to the front
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 1 << 20) == s.expected);
}

TEST(LzDecoder, RepeatLastBeforeAnyMatchDoesNothing) {
  LzStreamWriter s;
  s.tables(TableSet());
  s.literal('a');
  s.repeatLast(0, 0);
  s.literal('b');
  s.endFile(false);
  UnpackHarness h;
  EXPECT_EQ(h.run(s.finish(), 100), (std::vector<uint8_t>{'a', 'b'}));
}

// Solid files continue window, distances and tables; the end code says whether the next file
// starts with tables.
TEST(LzDecoder, SolidContinuationWithAndWithoutNewTables) {
  UnpackHarness h;
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(300, 4)) s.literal(b);
  s.longMatch(10, 123);
  s.endFile(false);  // tables kept for the next file
  size_t first = s.expected.size();
  EXPECT_TRUE(h.run(s.finish(), int64_t(first)) == s.expected);

  // File 2: no tables, starts with a repeat of file 1's last distance and a copy from it.
  LzStreamWriter s2;
  s2.main = s.main, s2.dist = s.dist, s2.low = s.low, s2.rep = s.rep;
  s2.expected = s.expected;
  std::copy(s.recent, s.recent + 4, s2.recent);
  s2.repeatMatch(0, 20);
  s2.longMatch(30, 250);
  s2.endFile(true);  // the next file brings new tables
  auto out2 = h.run(s2.finish(), int64_t(s2.expected.size() - first), true);
  EXPECT_TRUE(std::equal(out2.begin(), out2.end(), s2.expected.begin() + long(first)));
  EXPECT_EQ(out2.size(), s2.expected.size() - first);

  // File 3: solid, new tables (different lengths, sent as changes to the old ones).
  LzStreamWriter s3;
  s3.expected = s2.expected;
  std::copy(s2.recent, s2.recent + 4, s3.recent);
  TableSet changed;
  std::memset(changed.lengths, 10, 256);
  TableSet old;
  s3.tables(changed, true, old.lengths);
  s3.repeatMatch(1, 9);
  s3.literal('z');
  s3.endFile(false);
  size_t before = s2.expected.size();
  auto out3 = h.run(s3.finish(), int64_t(s3.expected.size() - before), true);
  EXPECT_TRUE(std::equal(out3.begin(), out3.end(), s3.expected.begin() + long(before)));
  EXPECT_EQ(out3.size(), s3.expected.size() - before);

  // A non-solid file forgets the distances: code 258 at its start writes nothing.
  LzStreamWriter s4;
  s4.tables(TableSet());
  s4.repeatLast(0, 0);
  s4.literal('q');
  s4.endFile(false);
  EXPECT_EQ(h.run(s4.finish(), 10), (std::vector<uint8_t>{'q'}));
}

// Tables that serve little output decode without the literal pairs, the others with them, in
// solid runs too: a solid run that keeps the tables of a small file builds the pairs once the
// tables have served enough, and a file with other tables must not see the entries of the old
// ones. All the same bytes.
TEST(LzDecoder, EntryTablesOrNotTheSameBytes) {
  // Distance and repeat-length codes of two lengths, the short ones at a place of the case's
  // own, so that a slot's code differs from case to case.
  auto tablesFor = [](uint32_t variant) {
    TableSet set;
    std::memset(set.lengths + 299, 7, 60);
    for (uint32_t i = 0; i < 8; i++) set.lengths[299 + (variant * 7 + i) % 60] = 4;
    std::memset(set.lengths + 376, 6, 28);
    for (uint32_t i = 0; i < 4; i++) set.lengths[376 + (variant * 5 + i) % 28] = 3;
    return set;
  };
  auto fill = [](LzStreamWriter& s, size_t until, std::mt19937& rng) {
    while (s.expected.size() < until) {
      const uint32_t roll = rng() % 16;
      const uint32_t seen = uint32_t(s.expected.size());
      if (roll < 2 && seen > 300)
        s.longMatch(3 + rng() % 40, 1 + rng() % 300);
      else if (roll == 2 && seen > 2000)
        s.longMatch(4 + rng() % 200, 1 + rng() % (seen - 1));
      else if (roll == 3 && s.recent[3] != 0)
        s.repeatMatch(rng() % 4, 2 + rng() % 100);
      else
        s.literal(uint8_t('a' + rng() % 12));
    }
  };
  struct Case {
    size_t first, next;
  } cases[] = {{50000, 60000}, {3000, 2000}, {20000, 20000}, {20000, 60000}, {3000, 60000}};
  UnpackHarness h;
  uint32_t variant = 0;
  for (const Case& c : cases) {
    std::mt19937 rng{uint32_t(c.first + c.next)};
    LzStreamWriter s;
    s.tables(tablesFor(variant++));
    fill(s, c.first, rng);
    s.endFile(false);
    const size_t first = s.expected.size();
    EXPECT_TRUE(h.run(s.finish(), int64_t(first)) == s.expected) << c.first;

    LzStreamWriter next;
    next.main = s.main, next.dist = s.dist, next.low = s.low, next.rep = s.rep;
    next.expected = s.expected;
    std::copy(s.recent, s.recent + 4, next.recent);
    fill(next, first + c.next, rng);
    next.endFile(false);
    auto out = h.run(next.finish(), int64_t(next.expected.size() - first), true);
    ASSERT_EQ(out.size(), next.expected.size() - first) << c.first << " " << c.next;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), next.expected.begin() + long(first)))
        << c.first << " " << c.next;
  }
}

TEST(LzDecoder, OutputIsCutAtTargetSize) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(300, 5)) s.literal(b);
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), 10);
  EXPECT_TRUE(out == std::vector<uint8_t>(s.expected.begin(), s.expected.begin() + 10));
  EXPECT_EQ(h.unpacker->producedSize(), 300);
}

TEST(LzDecoder, OtherVersionsProduceNothing) {
  LzStreamWriter s;
  s.tables(TableSet());
  s.literal('a');
  s.endFile(false);
  for (int version : {20, 26, 30}) {
    UnpackHarness h;
    EXPECT_TRUE(h.run(s.finish(), 10, false, version).empty());
    EXPECT_EQ(h.io.pos, 0u);
  }
  UnpackHarness h;
  EXPECT_EQ(h.run(s.finish(), 10, false, 36).size(), 1u);
}

// Input handed over in 16-byte pieces, and more than one buffer of it: the refill appends,
// moves the unread rest down, and the result is the same as from one piece.
TEST(LzDecoder, SmallInputChunksAcrossManyRefills) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(150000, 6)) s.literal(b);
  s.endFile(false);
  std::vector<uint8_t> packed = s.finish();
  ASSERT_GT(packed.size(), 100000u);
  MemoryIo io(packed, 16);
  Unpacker u(io);
  u.init();
  u.targetSize = int64_t(s.expected.size());
  u.unpack(29, false);
  EXPECT_TRUE(io.output == s.expected);
}

// A read failure ends the file after writing out what was decoded.
TEST(LzDecoder, ReadFailureEndsFileWithFinalFlush) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(100000, 8)) s.literal(b);
  s.endFile(false);
  std::vector<uint8_t> packed = s.finish();
  struct FailingIo : MemoryIo {
    using MemoryIo::MemoryIo;
    int readPacked(uint8_t* buffer, int count) override {
      if (pos > 0) return -1;
      return MemoryIo::readPacked(buffer, count);
    }
  } io(packed);
  Unpacker u(io);
  u.init();
  u.targetSize = int64_t(s.expected.size());
  u.unpack(29, false);
  ASSERT_GT(io.output.size(), 20000u);
  ASSERT_LT(io.output.size(), s.expected.size());
  EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), s.expected.begin()));
}

// More than a window of output: literals and matches across the wrap, and the flush when a
// 260-byte match meets exactly 260 bytes of room (without it the window would be overwritten
// before it is written out).
TEST(LzDecoder, WindowWrapAndFullLengthMatchIntoExactRoom) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(300000, 9)) s.literal(b);
  const uint32_t window = 0x400000;
  // Fill up to exactly 260 bytes before the end of the window with 258-byte matches.
  while (s.expected.size() + 258 + 3 <= window - 260) s.longMatch(258, 0x3FFF0 - 1);
  while (s.expected.size() < window - 260) s.literal(uint8_t(s.expected.size()));
  ASSERT_EQ(s.expected.size(), window - 260);
  s.longMatch(260, 0x40000);
  // Across the wrap: literals, then matches whose source lies before position 0.
  for (int i = 0; i < 100; i++) s.literal(uint8_t('A' + i % 26));
  s.longMatch(200, 150);
  s.longMatch(100, 0x300000);
  for (int i = 0; i < 4000; i++) s.longMatch(258, 0x3FFF0 - 1);
  // The bytes right behind a match are the oldest history: a wide copy must leave them intact
  // for a match that reaches a whole window back.
  for (uint32_t shortDistance : {8u, 12u, 16u, 40u}) {
    for (int i = 0; i < 37; i++) s.literal(uint8_t(i * 11));
    s.longMatch(21, shortDistance);
    s.longMatch(30, window - 1);
    s.longMatch(9, window - 3);
    // A single literal, then a match a whole window back: it starts with the byte right
    // behind the literal, which must still be the old one.
    s.literal('z');
    s.longMatch(6, window);
  }
  // Sources behind the window start, some bytes ahead of the writes (15 and fewer take the
  // careful copy) and ending near the window end or just past it.
  for (uint32_t gap : {15u, 16u, 17u, 100u}) s.longMatch(50, window - gap);
  for (uint32_t length : {20u, 24u, 25u, 30u}) {
    s.longMatch(length, uint32_t(s.expected.size()) % window + 40);
    s.literal('q');
  }
  for (uint8_t b : randomBytes(2000, 10)) s.literal(b);
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), int64_t(s.expected.size()));
  ASSERT_EQ(out.size(), s.expected.size());
  EXPECT_TRUE(out == s.expected);
}

}  // namespace

namespace {

// A stream that ends right after its last symbol, with no spare bytes behind it: the decoder
// lives within the 30-byte margin from the first symbol on and must still finish the file.
TEST(LzDecoder, StreamWithoutTrailingBytesDecodesCompletely) {
  for (size_t n : {1u, 10u, 40u, 1000u}) {
    LzStreamWriter s;
    s.tables(TableSet());
    for (uint8_t b : randomBytes(n, 11)) s.literal(b);
    s.longMatch(5, 1);
    s.endFile(false);
    UnpackHarness h;
    EXPECT_TRUE(h.run(s.w.bytes, 1 << 20) == s.expected) << n;
  }
}

}  // namespace

namespace {

// Bytes of the window that nothing has written read as zeros, whatever the heap held before:
// matches that reach before the start of the output (and one a whole window back, whose
// source is the very byte it overwrites).
TEST(LzDecoder, UnwrittenWindowBytesReadAsZeros) {
  for (int i = 0; i < 3; i++) {  // leave freed, dirty blocks of window size behind
    std::vector<uint8_t> dirt(WindowSize + 4096, 0xAA);
    asm volatile("" : : "r"(dirt.data()) : "memory");
  }
  LzStreamWriter s;
  s.tables(TableSet());
  for (uint8_t b : randomBytes(100, 12)) s.literal(b);
  s.longMatch(40, 1000);
  s.longMatch(30, 0x400000);
  s.longMatch(20, 0x2FFFFF);
  s.shortMatch(200);
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 1000) == s.expected);
}

}  // namespace
