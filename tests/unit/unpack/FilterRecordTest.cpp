#include <gtest/gtest.h>

#include "../filter_vm/VmAssembler.h"
#include "UnpackHarness.h"

namespace {

// The compact number format of records, in its shortest form.
void putNumber(StreamBitWriter& w, uint32_t v) {
  if (v < 16) {
    w.put(0, 2);
    w.put(v, 4);
  } else if (v < 256) {
    w.put(1, 2);
    w.put(v, 8);
  } else if (v < 65536) {
    w.put(2, 2);
    w.put(v, 16);
  } else {
    w.put(3, 2);
    w.put(v >> 16, 16);
    w.put(v & 0xFFFF, 16);
  }
}

// Programs: a bare return (valid check byte), and "inc byte [0]", which adds 1 to the first
// byte of the block.
const std::vector<uint8_t> kBareReturn = {0x00};
const std::vector<uint8_t> kIncFirstByte = {0xF5, 0x35, 0xC0};

struct Record {
  int programNumber = -1;  // with 0x80: index + 1 (0 drops everything)
  uint32_t offset = 0;
  bool offsetPlus258 = false;
  int64_t length = -1;           // with 0x20
  std::vector<uint8_t> program;  // sent when the index is new
  int64_t parameterBytes = -1;   // with 0x08

  uint8_t first() const {
    return uint8_t((programNumber >= 0 ? 0x80 : 0) | (offsetPlus258 ? 0x40 : 0) |
                   (length >= 0 ? 0x20 : 0) | (parameterBytes >= 0 ? 0x08 : 0));
  }
  std::vector<uint8_t> body() const {
    StreamBitWriter w;
    if (programNumber >= 0) putNumber(w, uint32_t(programNumber));
    putNumber(w, offset);
    if (length >= 0) putNumber(w, uint32_t(length));
    if (!program.empty()) {
      putNumber(w, uint32_t(program.size()));
      for (uint8_t b : program) w.putByte(b);
    }
    if (parameterBytes >= 0) {
      putNumber(w, uint32_t(parameterBytes));
      for (int64_t i = 0; i < parameterBytes; i++) w.putByte(uint8_t(i));
    }
    return w.bytes;
  }
};

void putRecord(LzStreamWriter& s, const Record& r) { s.filterRecord(r.first(), r.body()); }

void literals(LzStreamWriter& s, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; i++) s.literal(uint8_t(seed + i * 7));
}

TEST(FilterRecords, FilteredRangeReplacesWindowBytes) {
  LzStreamWriter s;
  s.tables(TableSet());
  Record r;
  r.programNumber = 1;
  r.offset = 10;
  r.length = 100;
  r.program = kIncFirstByte;
  putRecord(s, r);
  literals(s, 300, 1);
  s.endFile(false);
  std::vector<uint8_t> want = s.expected;
  want[10]++;
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 300) == want);
}

// Two records for one range, the second by index and with the remembered length: both run
// on the range before a single write of it.
TEST(FilterRecords, ChainedFiltersOnOneRangeRunBeforeOneWrite) {
  LzStreamWriter s;
  s.tables(TableSet());
  Record r;
  r.programNumber = 1;
  r.offset = 20;
  r.length = 50;
  r.program = kIncFirstByte;
  putRecord(s, r);
  Record again;  // no 0x80: last index; no 0x20: remembered length
  again.offset = 20;
  putRecord(s, again);
  literals(s, 200, 2);
  s.endFile(false);
  std::vector<uint8_t> want = s.expected;
  want[20] += 2;
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 200) == want);
  EXPECT_EQ(h.io.writes, (std::vector<size_t>{20, 50, 130}));
}

// A record whose range lies a whole window ahead (in the next pass over the window) is
// deferred: the flush that reaches its position in the current pass leaves it alone.
TEST(FilterRecords, DeferredRangeIsSkippedByOneFlush) {
  const uint32_t window = 0x400000;
  LzStreamWriter s;
  s.tables(TableSet());
  literals(s, 1000, 3);
  Record r;
  r.programNumber = 1;
  r.offset = window - 1000 + 10;  // window position 10 of the next pass
  r.length = 100;
  r.program = kIncFirstByte;
  putRecord(s, r);
  while (s.expected.size() + 258 < window + 5000) s.longMatch(258, 0x3FFF0 - 1);
  s.endFile(false);
  std::vector<uint8_t> want = s.expected;
  want[window + 10]++;
  UnpackHarness h;
  const auto& out = h.run(s.finish(), int64_t(want.size()));
  ASSERT_EQ(out.size(), want.size());
  EXPECT_EQ(out[10], want[10]);
  EXPECT_EQ(out[window + 10], want[window + 10]);
  EXPECT_TRUE(out == want);
}

// Index 0 with the 0x80 flag drops every program and pending filter before it defines
// program 0 anew.
TEST(FilterRecords, IndexZeroDropsProgramsAndPendingFilters) {
  LzStreamWriter s;
  s.tables(TableSet());
  Record r;
  r.programNumber = 1;
  r.offset = 50;
  r.length = 10;
  r.program = kIncFirstByte;
  putRecord(s, r);
  Record drop;
  drop.programNumber = 0;
  drop.offset = 5;
  drop.length = 10;
  drop.program = kBareReturn;
  putRecord(s, drop);
  Record reuse;  // program 0 is now the bare return
  reuse.offset = 80;
  putRecord(s, reuse);
  literals(s, 120, 4);
  s.endFile(false);
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), 120) == s.expected);
}

// Programs and remembered lengths carry over to the next solid file.
TEST(FilterRecords, ProgramsCarryOverToSolidFiles) {
  UnpackHarness h;
  LzStreamWriter s;
  s.tables(TableSet());
  Record r;
  r.programNumber = 1;
  r.offset = 0;
  r.length = 30;
  r.program = kIncFirstByte;
  putRecord(s, r);
  literals(s, 40, 5);
  s.endFile(false);
  std::vector<uint8_t> want1 = s.expected;
  want1[0]++;
  EXPECT_TRUE(h.run(s.finish(), 40) == want1);

  LzStreamWriter s2;
  s2.main = s.main, s2.dist = s.dist, s2.low = s.low, s2.rep = s.rep;
  Record known;
  known.offset = 3;
  putRecord(s2, known);
  literals(s2, 40, 6);
  s2.endFile(false);
  std::vector<uint8_t> want2 = s2.expected;
  want2[3]++;
  EXPECT_TRUE(h.run(s2.finish(), 40, true) == want2);
}

// Records that break a limit end the file at the record; nothing after it is decoded, and the
// bytes before it are still written.
TEST(FilterRecords, RecordsBeyondTheLimitsEndTheFile) {
  struct Case {
    const char* what;
    Record record;
    bool ok;
  };
  auto make = [](int number, int64_t length, std::vector<uint8_t> program, int64_t params) {
    Record r;
    r.programNumber = number;
    r.offset = 1;
    r.length = length;
    r.program = std::move(program);
    r.parameterBytes = params;
    return r;
  };
  Case cases[] = {
      {"index past the list", make(3, 10, kBareReturn, -1), false},
      {"program of size 0", make(1, 10, {}, -1), false},
      {"parameter data at the limit", make(1, 10, kBareReturn, 8128), true},
      {"parameter data over the limit", make(1, 10, kBareReturn, 8129), false},
      {"huge block length", make(1, 0xFFFFFFFF, kBareReturn, -1), true},
  };
  for (const Case& c : cases) {
    LzStreamWriter s;
    s.tables(TableSet());
    literals(s, 5, 7);
    std::vector<uint8_t> body = c.record.body();
    if (c.record.program.empty() && c.record.programNumber >= 0) {
      // size field 0 then nothing
      Record r = c.record;
      StreamBitWriter w;
      putNumber(w, uint32_t(r.programNumber));
      putNumber(w, r.offset);
      putNumber(w, uint32_t(r.length));
      putNumber(w, 0);
      body = w.bytes;
    }
    s.filterRecord(c.record.first(), body);
    std::vector<uint8_t> before = s.expected;
    literals(s, 20, 8);
    s.endFile(false);
    UnpackHarness h;
    const auto& out = h.run(s.finish(), 100);
    if (c.ok)
      // A range that can never complete holds back everything from its start (5 + 1) on.
      EXPECT_EQ(out.size(), c.record.length == 0xFFFFFFFF ? 6u : 25u) << c.what;
    else
      EXPECT_TRUE(out == before) << c.what;
  }
}

// "Spin, then add 1 to the first byte of the block": r0 = r4 (block length) * perByte + extra,
// two steps a turn.
std::vector<uint8_t> spinThenInc(uint32_t perByte, uint32_t extra) {
  VmAssembler a;
  a.op(VmMov, R(0), R(4));
  a.op(VmMul, R(0), I(perByte));
  a.op(VmAdd, R(0), I(extra));
  uint32_t loop = a.here();
  a.op(VmDec, R(0));
  a.jump(VmJnz, loop);
  a.opb(VmInc, A(0));
  a.op(VmRet);
  return a.program();
}

// count one-byte ranges, each run by the same program (defined with the first), spinning about
// 2 * spin steps; the literals start at first.
LzStreamWriter spinningRanges(const LzStreamWriter* solidFrom, int programNumber, uint32_t spin,
                              int count, uint8_t first) {
  LzStreamWriter s;
  if (solidFrom != nullptr)
    s.main = solidFrom->main, s.dist = solidFrom->dist, s.low = solidFrom->low,
    s.rep = solidFrom->rep;
  else
    s.tables(TableSet());
  for (int i = 0; i < count; i++) {
    Record r;
    if (i == 0) {
      r.programNumber = programNumber;
      r.length = 1;
      r.program = spinThenInc(0, spin);
    }
    putRecord(s, r);
    s.literal(uint8_t(first + i));
  }
  s.endFile(false);
  return s;
}

// The VM work is bounded over all the files of an archive, not per file: twenty runs of about
// 8 million steps each all complete, but once the bound is reached (about ten whole budgets
// for tiny outputs) further runs, in this file or the next, produce nothing and the files come
// out wrong (their CRC check fails them) at once. A new archive's account starts afresh.
TEST(FilterRecords, VmWorkIsBoundedOverTheArchive) {
  UnpackHarness h;
  VmWorkAccount archive;
  h.unpacker->setVmWorkAccount(&archive);
  LzStreamWriter first = spinningRanges(nullptr, 1, 4000000, 20, 10);
  std::vector<uint8_t> want = first.expected;
  for (uint8_t& b : want) b++;
  EXPECT_TRUE(h.run(first.finish(), 20) == want);

  // 160 million steps are spent; runs of 24 million complete until the bound is reached.
  LzStreamWriter second = spinningRanges(&first, 2, 12000000, 8, 40);
  want = second.expected;
  for (int i = 0; i < 3; i++) want[size_t(i)]++;
  EXPECT_TRUE(h.run(second.finish(), 8, true) == want);

  VmWorkAccount nextArchive;
  h.unpacker->setVmWorkAccount(&nextArchive);
  LzStreamWriter third = spinningRanges(&first, 3, 12000000, 1, 7);
  EXPECT_EQ(h.run(third.finish(), 1, true), (std::vector<uint8_t>{8}));
}

// A program that works hard on every byte (110 steps a byte, more than a whole budget spent on
// the largest block would take) still runs for every range of a long file.
TEST(FilterRecords, HardWorkingFiltersKeepTheirOutput) {
  const uint32_t block = 0x10000;
  LzStreamWriter s;
  s.tables(TableSet());
  std::vector<size_t> starts;
  for (int i = 0; i < 8; i++) {
    Record r;
    if (i == 0) {
      r.programNumber = 1;
      r.program = spinThenInc(55, 0);
    }
    r.offset = 0;
    r.length = block;
    putRecord(s, r);
    starts.push_back(s.expected.size());
    literals(s, block, uint8_t(i));
  }
  s.endFile(false);
  std::vector<uint8_t> want = s.expected;
  for (size_t at : starts) want[at]++;
  UnpackHarness h;
  EXPECT_TRUE(h.run(s.finish(), int64_t(want.size())) == want);
}

// Program indexes up to 1024 are accepted; a new index above that ends the file.
TEST(FilterRecords, AtMost1025Programs) {
  LzStreamWriter s;
  s.tables(TableSet());
  for (int i = 0; i <= 1024; i++) {
    Record r;
    r.programNumber = i + 1;
    r.offset = 0;
    r.length = 0;
    r.program.push_back(0x00);  // the bare return
    putRecord(s, r);
  }
  s.literal('a');
  Record over;
  over.programNumber = 1026;
  over.offset = 0;
  over.length = 1;
  over.program = kBareReturn;
  putRecord(s, over);
  s.literal('b');
  s.endFile(false);
  UnpackHarness h;
  EXPECT_EQ(h.run(s.finish(), 10), (std::vector<uint8_t>{'a'}));
}

// Garbage records of every length and flag never crash and never write past the target.
TEST(FilterRecords, GarbageRecordsAreHarmless) {
  for (uint32_t seed = 0; seed < 200; seed++) {
    LzStreamWriter s;
    s.tables(TableSet());
    literals(s, 50, uint8_t(seed));
    uint32_t x = seed * 2654435761u;
    std::vector<uint8_t> body((x >> 8) % 300 + (seed % 7 == 0 ? 40000 : 0));
    for (auto& b : body) {
      x = x * 1103515245u + 12345u;
      b = uint8_t(x >> 16);
    }
    s.filterRecord(uint8_t(x >> 24), body);
    literals(s, 50, 9);
    s.endFile(false);
    UnpackHarness h;
    EXPECT_LE(h.run(s.finish(), 100).size(), 100u + 0x40000u);
  }
}

// Ranges waiting to be filtered are bounded: a stream that queues more than 8192 of them ends
// at the record that would exceed the bound instead of growing without limit.
TEST(FilterRecords, PendingFiltersAreBounded) {
  LzStreamWriter s;
  s.tables(TableSet());
  literals(s, 5, 1);
  Record define;
  define.programNumber = 1;
  define.offset = 1000000;
  define.length = 10;
  define.program = kBareReturn;
  putRecord(s, define);
  for (int i = 1; i < 8192; i++) {
    Record more;  // the same program, a range far ahead
    more.offset = 1000000;
    putRecord(s, more);
  }
  s.literal('y');
  Record over;
  over.offset = 1000000;
  putRecord(s, over);
  s.literal('n');
  s.endFile(false);
  UnpackHarness h;
  const auto& out = h.run(s.finish(), 100);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out.back(), 'y');
}

}  // namespace
