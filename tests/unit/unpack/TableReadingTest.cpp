#include <gtest/gtest.h>

#include "UnpackHarness.h"

namespace {

// Writes a block header whose pre-table is given explicitly (escapes included), then the
// pre-table symbols with their extra bits, exactly as listed.
struct RawTables {
  StreamBitWriter& w;
  CodeBook pre;
  RawTables(StreamBitWriter& writer, bool delta, const std::vector<uint32_t>& preFields,
            const uint8_t preLengths[20])
      : w(writer), pre(preLengths, 20) {
    w.alignToByte();
    w.put(0, 1);
    w.put(delta ? 1 : 0, 1);
    for (uint32_t f : preFields) w.put(f, 4);
  }
  void sym(uint32_t s) { pre.put(w, s); }
  void run(uint32_t code, uint32_t count) {  // 16..19 with the count as sent
    pre.put(w, code);
    if (code == 16 || code == 18)
      w.put(count - 3, 3);
    else
      w.put(count - 11, 7);
  }
};

// Run codes 16..19 and a run that overshoots entry 403: the lengths come out as if each one
// had been sent alone, and the stream goes on right after the overshooting run's count bits.
TEST(TableReading, RunCodesBuildTheSameTablesAsPlainLengths) {
  uint8_t preLengths[20];
  std::memset(preLengths, 5, 20);
  LzStreamWriter s;
  RawTables t(s.w, false, std::vector<uint32_t>(20, 5), preLengths);
  // main: literals 0..255 all 9 bits: one 9, then 17 (copy, 11..138) twice and 16 (3..10).
  t.sym(9);
  t.run(17, 138);
  t.run(17, 110);
  t.run(16, 7);  // 1 + 138 + 110 + 7 = 256
  // 256..298 zero except 256 (end of block) = 9, then 18 and 19 zero runs.
  t.sym(9);
  t.run(18, 10);
  t.run(19, 32);  // 257..298 zero
  // distance, low, repeat tables: all zero, with a run far past entry 403.
  t.run(19, 138);  // 299..403 (105 entries), the rest of the count is dropped
  TableSet set;
  std::memset(set.lengths, 0, 404);
  std::memset(set.lengths, 9, 257);
  s.main = CodeBook(set.lengths, 299);
  const char* text = "run codes";
  for (const char* p = text; *p; p++) s.literal(uint8_t(*p));
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), 100);
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

// A pre-table escape (15 and a zero count z > 0) near the end zeroes only up to entry 19; 15
// followed by 0 is the length 15 itself.
TEST(TableReading, PreTableEscapesStopAtTheLastEntry) {
  // Entries 0..15 get length 5 except 3 which gets 15 (sent as 15, 0); entries 16, 17: 5;
  // at entry 18 an escape with z = 5 would zero 7 entries, but only 18 and 19 exist.
  std::vector<uint32_t> fields;
  uint8_t preLengths[20];
  for (int i = 0; i < 18; i++) {
    if (i == 3) {
      fields.push_back(15);
      fields.push_back(0);
      preLengths[i] = 15;
    } else {
      fields.push_back(5);
      preLengths[i] = 5;
    }
  }
  fields.push_back(15);
  fields.push_back(5);
  preLengths[18] = preLengths[19] = 0;
  LzStreamWriter s;
  RawTables t(s.w, false, fields, preLengths);
  TableSet set;
  for (int i = 0; i < 404; i++) t.sym(set.lengths[i]);
  s.main = CodeBook(set.lengths, 299);
  s.dist = CodeBook(set.lengths + 299, 60);
  s.literal('o');
  s.literal('k');
  s.longMatch(4, 2);
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 100) == s.expected);
}

// With bit 14 set the lengths are changes to the previous set, modulo 16: an old 15 and a 3
// give 2.
TEST(TableReading, DeltaLengthsWrapModulo16) {
  TableSet first;
  first.lengths[uint8_t('a')] = 15;
  first.lengths[uint8_t('b')] = 15;
  // Make room for the two 15-bit codes: the set stays decodable for 'a', 'b' and 256.
  LzStreamWriter s;
  s.tables(first);
  s.literal('a');
  s.literal('b');
  s.endNewTables();
  TableSet second = first;
  second.lengths[uint8_t('a')] = 2;  // 15 + 3 mod 16
  second.lengths[uint8_t('b')] = 9;
  s.tables(second, true, first.lengths);
  s.literal('a');
  s.literal('b');
  s.literal('a');
  s.endFile(false);
  UnpackHarness h;
  EXPECT_EQ(h.run(s.finish(), 100), (std::vector<uint8_t>{'a', 'b', 'a', 'b', 'a'}));
}

// A copy of the previous length as the very first length has nothing to copy: the table set
// is rejected and the file ends before any output.
TEST(TableReading, RepeatAsFirstLengthFailsTheTables) {
  uint8_t preLengths[20];
  std::memset(preLengths, 5, 20);
  LzStreamWriter s;
  RawTables t(s.w, false, std::vector<uint32_t>(20, 5), preLengths);
  t.run(16, 3);
  for (int i = 3; i < 404; i++) t.sym(9);
  TableSet set;
  std::memset(set.lengths, 9, 404);
  s.main = CodeBook(set.lengths, 299);
  s.literal('x');
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 100).empty());
}

// A stream that ends inside the tables gives no output, and a block header that starts in the
// middle of a byte skips the rest of that byte (covered by every test that changes tables after
// literals).
TEST(TableReading, TruncatedTablesGiveNoOutput) {
  LzStreamWriter s;
  s.tables(TableSet());
  std::vector<uint8_t> packed = s.w.bytes;
  packed.resize(packed.size() / 2);
  UnpackHarness h;
  EXPECT_TRUE(h.run(packed, 100).empty());
}

}  // namespace
