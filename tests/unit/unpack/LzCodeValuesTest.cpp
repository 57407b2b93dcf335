// LZ streams written bit by bit with slots, extra bits and expected lengths and distances typed
// in by hand from the code's definition (length and distance slots, the bonus for long
// distances, the low-bits repeat, the recent distances and code 258), decoded through the
// Unpacker. Nothing here uses the decoder's or the packer's slot tables, so a table misread
// by both still shows.
#include <gtest/gtest.h>

#include "UnpackHarness.h"

namespace {

// The slots as they go on the wire: main symbol 271 + slot with its extra bits, distance slot,
// the high extra bits (all extra bits for slots 0..9), then for slots 10 and up a symbol of the
// low-distance table (0..15, 16 = repeat the saved low bits, -1 = nothing sent).
struct LongMatch {
  uint32_t slot, lengthExtra, lengthBits;
  uint32_t distanceSlot, highExtra, highBits;
  int low;
  uint32_t length, distance;  // what the decoder must copy
};

class HandStream {
 public:
  HandStream() { s.tables(TableSet()); }

  void literals(size_t n, uint32_t seed) {
    uint32_t x = seed;
    for (size_t i = 0; i < n; i++) {
      x = x * 1103515245u + 12345u;
      uint8_t b = uint8_t(x >> 16);
      s.main.put(s.w, b);
      out.push_back(b);
    }
  }
  void longMatch(const LongMatch& m) {
    s.main.put(s.w, 271 + m.slot);
    if (m.lengthBits) s.w.put(m.lengthExtra, m.lengthBits);
    s.dist.put(s.w, m.distanceSlot);
    if (m.highBits) s.w.put(m.highExtra, m.highBits);
    if (m.low >= 0) s.low.put(s.w, uint32_t(m.low));
    copy(m.length, m.distance);
  }
  // Codes 259..262 with a repeat-length slot and its extra bits; 263..270 with their extra
  // bits; 258. The caller states what must be copied.
  void repeat(uint32_t r, uint32_t slot, uint32_t extra, uint32_t bits, uint32_t length,
              uint32_t distance) {
    s.main.put(s.w, 259 + r);
    s.rep.put(s.w, slot);
    if (bits) s.w.put(extra, bits);
    copy(length, distance);
  }
  void shortMatch(uint32_t code, uint32_t extra, uint32_t bits, uint32_t distance) {
    s.main.put(s.w, code);
    s.w.put(extra, bits);
    copy(2, distance);
  }
  void repeatLast(uint32_t length, uint32_t distance) {
    s.main.put(s.w, 258);
    copy(length, distance);
  }
  void newTables() {
    s.endNewTables();
    s.tables(TableSet());
  }
  std::vector<uint8_t> finish() {
    s.endFile(false);
    return s.finish();
  }

  std::vector<uint8_t> out;

 private:
  void copy(uint32_t length, uint32_t distance) {
    ASSERT_LE(distance, out.size());
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
  LzStreamWriter s;
};

void expectDecodes(HandStream& h) {
  std::vector<uint8_t> packed = h.finish();
  UnpackHarness u;
  const std::vector<uint8_t>& got = u.run(packed, int64_t(h.out.size()));
  size_t first = 0;
  while (first < got.size() && first < h.out.size() && got[first] == h.out[first]) first++;
  EXPECT_EQ(got.size(), h.out.size());
  EXPECT_EQ(first, h.out.size()) << "first difference at byte " << first;
}

// Length slots (bases 0..8, 10, 12, 14, 16, 20, ... 224 with 0..5 extra bits, plus 3), distance
// slots (1-4; 5-6, 7-8; ...; two slots per extra-bit count up to 15, fourteen of 16 bits, twelve
// of 18 bits) and one more byte from distance 0x2000, two from 0x40000.
TEST(LzCodeValues, LongMatchSlots) {
  const LongMatch cases[] = {
      {0, 0, 0, 0, 0, 0, -1, 3, 1},
      {7, 0, 0, 3, 0, 0, -1, 10, 4},
      {1, 0, 0, 4, 1, 1, -1, 4, 6},
      {8, 1, 1, 5, 1, 1, -1, 12, 8},
      {12, 3, 2, 9, 7, 3, -1, 22, 32},
      {2, 0, 0, 11, 0, 0, 9, 5, 58},          // 49 + 9
      {27, 31, 5, 10, 0, 0, 15, 258, 48},     // 224 + 31 + 3; 33 + 15
      {9, 1, 1, 12, 1, 1, 2, 14, 83},         // 65 + (1 << 4) + 2
      {20, 0, 4, 24, 0x7F, 7, 15, 67, 6144},  // 4097 + 2047
      {0, 0, 0, 25, 127, 7, 14, 3, 0x1FFF},   // 6145 + 2046: no bonus yet
      {0, 0, 0, 25, 127, 7, 15, 4, 0x2000},
      {16, 7, 3, 33, 2047, 11, 15, 43, 131072},  // 32 + 7 + 3 + 1
      {0, 0, 0, 35, 4095, 12, 14, 4, 0x3FFFF},   // 196609 + 65534
      {0, 0, 0, 35, 4095, 12, 15, 5, 0x40000},
      {27, 31, 5, 35, 4095, 12, 15, 260, 0x40000},  // the longest match
      {5, 0, 0, 47, 4095, 12, 15, 10, 1048576},     // 983041 + 65535
      {3, 0, 0, 48, 5, 14, 3, 8, 1048660},          // 1048577 + (5 << 4) + 3
  };
  HandStream h;
  h.literals(1100000, 7);
  for (const LongMatch& m : cases) h.longMatch(m);
  expectDecodes(h);
}

// Low symbol 16 uses the saved low bits for this and the next 15 long distances of slots 10 and
// up (slots below 10 do not count); then the table is read again. A new block header clears
// both the saved bits and what is left of a run.
TEST(LzCodeValues, LowBitsRepeat) {
  HandStream h;
  h.literals(5000, 3);
  h.longMatch({0, 0, 0, 12, 0, 1, 9, 3, 74});    // 65 + 9: saved 9
  h.longMatch({0, 0, 0, 14, 3, 2, 16, 3, 186});  // 129 + (3 << 4) + 9
  for (int i = 0; i < 15; i++) {
    if (i == 7) h.longMatch({0, 0, 0, 9, 3, 3, -1, 3, 28});  // slot 9: outside the run
    if (i % 2)
      h.longMatch({1, 0, 0, 10, 0, 0, -1, 4, 42});  // 33 + 9
    else
      h.longMatch({1, 0, 0, 13, 1, 1, -1, 4, 122});  // 97 + 16 + 9
  }
  h.longMatch({0, 0, 0, 10, 0, 0, 2, 3, 35});   // read again
  h.longMatch({0, 0, 0, 10, 0, 0, 16, 3, 35});  // a run of 2s starts
  h.newTables();
  h.longMatch({0, 0, 0, 10, 0, 0, 5, 3, 38});  // the run is gone: read
  h.newTables();
  h.longMatch({0, 0, 0, 10, 0, 0, 16, 3, 33});  // saved bits are 0 after a header
  expectDecodes(h);
}

// The recent distances: a match pushes its distance in front; code 259 + r takes entry r to the
// front; code 258 repeats the last match (long, short or repeated) and changes nothing. Repeat
// lengths are the length slots plus 2, without a bonus.
TEST(LzCodeValues, RecentDistancesAndRepeatLast) {
  HandStream h;
  h.literals(9000, 5);
  h.longMatch({0, 0, 0, 6, 2, 2, -1, 3, 11});  // 9 + 2
  h.longMatch({0, 0, 0, 8, 5, 3, -1, 3, 22});  // 17 + 5
  h.longMatch({0, 0, 0, 10, 0, 0, 0, 3, 33});
  h.longMatch({0, 0, 0, 10, 0, 0, 11, 3, 44});  // recent: 44 33 22 11
  h.repeat(0, 0, 0, 0, 2, 44);                  // order kept
  h.repeat(3, 8, 1, 1, 11, 11);                 // 11 44 33 22; 8 + 1 + 2
  h.repeat(2, 27, 31, 5, 257, 33);              // 33 11 44 22; 224 + 31 + 2
  h.repeat(3, 20, 15, 4, 81, 22);               // 22 33 11 44; 64 + 15 + 2
  h.repeatLast(81, 22);
  h.repeat(1, 7, 0, 0, 9, 33);    // 33 22 11 44
  h.shortMatch(270, 63, 6, 256);  // 192 + 63 + 1: 256 33 22 11
  h.repeatLast(2, 256);
  h.repeat(0, 1, 0, 0, 3, 256);
  h.shortMatch(263, 0, 2, 1);   // 1 256 33 22
  h.shortMatch(265, 7, 3, 16);  // 8 + 7 + 1: 16 1 256 33
  h.repeat(3, 0, 0, 0, 2, 33);  // 33 16 1 256
  h.repeat(3, 0, 0, 0, 2, 256);
  h.longMatch({27, 31, 5, 25, 127, 7, 15, 259, 0x2000});  // 256 + 3 with the bonus
  h.repeatLast(259, 0x2000);
  h.repeat(0, 27, 31, 5, 257, 0x2000);  // no bonus for a repeat
  expectDecodes(h);
}

}  // namespace
