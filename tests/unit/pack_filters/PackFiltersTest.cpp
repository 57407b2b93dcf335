// The packer's side of filtering: generated standard programs, the GF(2) solver, filter
// records as the decoder parses them, the forward transforms against the decoder's inverses,
// and the detection of code, audio and images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "FilterInverse.h"
#include "crypto/Crc32.h"
#include "pack/FilterPlan.h"
#include "pack/FilterProgramGenerator.h"
#include "pack/FilterRecord.h"
#include "pack/FilterTransforms.h"
#include "unpack/FilterVm.h"

namespace {

TEST(StandardPrograms, EveryGeneratedProgramIsRecognisedAndPrepared) {
  FilterVm vm;
  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    const std::vector<uint8_t>& code = standardFilterProgram(s.type);
    ASSERT_EQ(code.size(), s.length) << s.type;
    // The table holds the final CRC, so the running value from crcUpdate has to be inverted first.
    EXPECT_EQ(~crcUpdate(CrcStart, code.data(), code.size()), s.crc);
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    EXPECT_EQ(code[0], check);
    EXPECT_EQ(standardFilterType(code.data(), uint32_t(code.size())), s.type);

    VmProgram program;
    vm.prepareProgram(code.data(), uint32_t(code.size()), program);
    EXPECT_EQ(program.standardType, s.type);
    // A recognised program is not translated: one VmStandard instruction carries the type as its
    // operand, and a return ends it.
    ASSERT_EQ(program.instructions.size(), 2u);
    EXPECT_EQ(program.instructions[0].opcode, VmStandard);
    EXPECT_EQ(program.instructions[0].op1.value, uint32_t(s.type));
    EXPECT_EQ(program.instructions[1].opcode, VmRet);
    EXPECT_TRUE(program.staticData.empty());

    // One bit off and it is an ordinary program again, whose body returns at once.
    std::vector<uint8_t> other = code;
    // Flipping the same bit in the middle and in byte 0 keeps the XOR check right, so it is the
    // CRC alone that no longer matches.
    other[other.size() / 2] ^= 0x10;
    other[0] ^= 0x10;
    vm.prepareProgram(other.data(), uint32_t(other.size()), program);
    EXPECT_EQ(program.standardType, StandardNone);
    EXPECT_EQ(program.instructions[0].opcode, VmRet);
  }
  EXPECT_TRUE(standardFilterProgram(StandardNone).empty());
}

TEST(StandardPrograms, SolverHitsArbitraryTargets) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; round++) {
    // Sizes run from 8 to 207 bytes. At least 7 places besides byte 0 leave room for the five
    // distinct ones picked below.
    std::vector<uint8_t> bytes(8 + rng() % 200);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    // Byte 0 is always among the free bytes, as it is the check byte of a real program.
    std::vector<size_t> freeBytes = {0};
    // Free bytes scattered through the program, not only at its end.
    while (freeBytes.size() < 6) {
      size_t p = 1 + rng() % (bytes.size() - 1);
      bool known = false;
      for (size_t q : freeBytes) known |= q == p;
      if (!known) freeBytes.push_back(p);
    }
    uint32_t target = uint32_t(rng());
    // The solver changes bytes in place. It has to meet 32 CRC bits and 8 parity bits together,
    // and six free bytes give it 48 bits to do so.
    ASSERT_TRUE(solveProgramBytes(bytes, freeBytes, target)) << round;
    EXPECT_EQ(~crcUpdate(CrcStart, bytes.data(), bytes.size()), target);
    // A total XOR of 0 is the same as byte 0 being the XOR of the rest.
    uint8_t parity = 0;
    for (uint8_t b : bytes) parity ^= b;
    EXPECT_EQ(parity, 0);
  }
  std::vector<uint8_t> small(10, 0);
  // Three free bytes give 24 bits against 40 conditions, so most targets can't be reached and the
  // solver must refuse.
  EXPECT_FALSE(solveProgramBytes(small, {0, 1, 2}, 1));  // too few free bits
}

// The decoder's record parser, reduced to the fields.
struct ParsedRecord {
  // hasIndex and hasLength tell a field that was left out from one sent as 0, so the test can see
  // what the writer saved.
  bool hasIndex = false;
  uint32_t indexNumber = 0, offset = 0;
  bool hasLength = false;
  uint32_t length = 0;
  uint32_t registerMask = 0, registers[7] = {};
  std::vector<uint8_t> program;
};

// Reads bits from the highest of each byte down. peek16 and skip are the pair of calls that
// readNumber works with.
struct ByteReader {
  std::vector<uint8_t> b;
  int32_t bytePos = 0, bitPos = 0;
  uint32_t peek16() const {
    // Three bytes are read even when fewer are needed, so the buffer must reach at least 2 bytes
    // past the current one.
    const uint8_t* p = b.data() + bytePos;
    // With bitPos 3 the 24 bits move right by 5 and the mask drops the three bits already used.
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) >> (8 - bitPos)) & 0xFFFF;
  }
  void skip(uint32_t n) {
    bitPos += int32_t(n);
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  uint32_t bits(uint32_t n) {
    // n must not exceed 16, as no more bits than that are held in the peek.
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
};

// knownProgram stands for the decoder's memory: a record doesn't say itself whether code follows,
// so the caller has to know if this program was sent before.
ParsedRecord parse(const std::vector<uint8_t>& rec, bool knownProgram) {
  ParsedRecord r;
  EXPECT_GE(rec.size(), 2u);
  uint8_t first = rec[0];
  size_t at = 1, length = (first & 7) + 1;
  // Lengths 1 to 6 are in the first byte. A 7 takes the next byte plus 7, so 6 and then 0x10 give
  // 23, and an 8 takes two bytes, high one first.
  if (length == 7)
    length = rec[at++] + 7;
  else if (length == 8) {
    length = size_t(rec[at]) << 8 | rec[at + 1];
    at += 2;
  }
  // The length must cover the rest of the record exactly, with no byte missing or left over.
  EXPECT_EQ(at + length, rec.size());
  ByteReader in{std::vector<uint8_t>(rec.begin() + long(at), rec.end())};
  // The padding lets peek16 look past the last byte. The check on bytePos at the end makes sure
  // that no field was really taken from it.
  in.b.resize(in.b.size() + 8);
  if (first & 0x80) {
    r.hasIndex = true;
    r.indexNumber = readNumber(in);
  }
  // The flag 0x40 adds 258 to the offset, so a stored 10 then means 268.
  r.offset = readNumber(in) + ((first & 0x40) ? 258 : 0);
  if (first & 0x20) {
    r.hasLength = true;
    r.length = readNumber(in);
  }
  if (first & 0x10) {
    r.registerMask = in.bits(7);
    // Values follow in rising register order, and just for the bits set in the mask; the others
    // stay 0.
    for (int i = 0; i < 7; i++)
      if (r.registerMask & (1u << i)) r.registers[i] = readNumber(in);
  }
  if (!knownProgram) {
    uint32_t size = readNumber(in);
    for (uint32_t i = 0; i < size; i++) r.program.push_back(uint8_t(in.bits(8)));
  }
  EXPECT_FALSE(first & 0x08);
  EXPECT_LE(size_t(in.bytePos), length);
  return r;
}

TEST(FilterRecords, ProgramsAreSentOnceAndFieldsOnlyWhenTheyChange) {
  FilterRecordWriter w;
  uint32_t regs[7] = {3, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> rec;

  ASSERT_TRUE(w.buildRecord(StandardX86Call, 0, 0x30000, regs, 0, rec));
  ParsedRecord a = parse(rec, false);
  EXPECT_TRUE(a.hasIndex);
  EXPECT_EQ(a.indexNumber, 1u);  // program 0; a number 0 would drop every program
  EXPECT_EQ(a.length, 0x30000u);
  EXPECT_EQ(a.program, standardFilterProgram(StandardX86Call));

  // Same program and same length as before: both fields are left out and the offset alone remains.
  ASSERT_TRUE(w.buildRecord(StandardX86Call, 5, 0x30000, regs, 0, rec));
  ParsedRecord b = parse(rec, true);
  EXPECT_FALSE(b.hasIndex);
  EXPECT_FALSE(b.hasLength);
  EXPECT_EQ(b.offset, 5u);

  // With a count of 1 after regs, R0 is sent. With 0 in the x86 records, no register is.
  ASSERT_TRUE(w.buildRecord(StandardDelta, 0, 1000, regs, 1, rec));
  ParsedRecord c = parse(rec, false);
  EXPECT_EQ(c.indexNumber, 2u);
  EXPECT_EQ(c.registerMask, 1u);
  EXPECT_EQ(c.registers[0], 3u);
  EXPECT_EQ(c.program.size(), 29u);

  // Going back to the first program takes its number but not its code. The length is sent because
  // it differs from the 0x30000 this program had last.
  ASSERT_TRUE(w.buildRecord(StandardX86Call, 0, 0x1000, regs, 0, rec));
  ParsedRecord d = parse(rec, true);
  EXPECT_EQ(d.indexNumber, 1u);
  EXPECT_TRUE(d.hasLength);
  EXPECT_EQ(d.length, 0x1000u);

  // After a reset the writer may not rely on anything sent earlier, so the code goes out again.
  w.reset();
  ASSERT_TRUE(w.buildRecord(StandardX86Call, 0, 0x1000, regs, 0, rec));
  EXPECT_EQ(parse(rec, false).program.size(), 53u);
  EXPECT_FALSE(w.buildRecord(StandardNone, 0, 1, regs, 0, rec));
}

// What the decoder computes for a stored x86 displacement (the format's rule).
int32_t decodeDisplacement(int32_t stored, int32_t offset) {
  // The sum is taken unsigned, because a signed overflow would be undefined and the decoder's
  // arithmetic wraps.
  int32_t sum = int32_t(uint32_t(stored) + uint32_t(offset));
  if (stored < 0) return sum >= 0 ? int32_t(uint32_t(stored) + 0x1000000u) : stored;
  // A stored value from 0 to 0xFFFFFF is an absolute target: 0x1FFC at offset 0x101 gives 0x1EFB,
  // the displacement of the first test case below.
  return stored < 0x1000000 ? int32_t(uint32_t(stored) - uint32_t(offset)) : stored;
}

TEST(ForwardTransforms, X86RoundTripsAndMakesCallsAbsolute) {
  // A call at file offset 0x100 + 1 to 0x2000: the displacement 0x2000 - 0x105 becomes 0x2000.
  std::vector<uint8_t> code(64, 0x90);
  code[0] = 0xE8;
  int32_t rel = 0x2000 - 0x105;
  std::memcpy(&code[1], &rel, 4);
  std::vector<uint8_t> f = code;
  x86Forward(f.data(), uint32_t(f.size()), 0x100, false);
  int32_t stored;
  std::memcpy(&stored, &f[1], 4);
  EXPECT_EQ(stored, 0x2000 - 4);  // the target seen from the displacement's own offset 0x101
  x86Inverse(f.data(), uint32_t(f.size()), 0x100, false);
  EXPECT_EQ(f, code);

  std::vector<uint8_t> tiny = {0xE8, 1, 2, 3};
  // An opcode and its displacement take 5 bytes, so no whole call fits here.
  x86Forward(tiny.data(), 4, 0, false);  // size 4: nothing changes
  EXPECT_EQ(tiny, (std::vector<uint8_t>{0xE8, 1, 2, 3}));

  // Every displacement survives at every offset below 2 GiB, the wrap-around corners included.
  // (Beyond, the decoder's signed rule is not one-to-one; applyFilters checks each block.)
  std::mt19937 rng(11);
  const int32_t specials[] = {0, -1, -5, 0x1000000, 0xFFFFFF, -0x1000000, INT32_MIN, INT32_MAX};
  const uint32_t offsets[] = {0, 1, 0x7FFFFFF0u, 0xFFFFFF, 0x123456};
  for (uint32_t fileOffset : offsets) {
    for (int round = 0; round < 200; round++) {
      // The random shift spreads the values over all magnitudes; without it nearly all would be
      // huge and few would fall in the range that gets converted.
      int32_t a = round < 8 ? specials[round] : int32_t(rng() >> (rng() % 32));
      // INT32_MIN is used in round 6, which isn't negated, as its negative wouldn't fit. Rounds 1,
      // 4 and 7 turn -1, 0xFFFFFF and INT32_MAX around.
      if (round % 3 == 1) a = -a;
      std::vector<uint8_t> blk(16, 0);
      blk[0] = 0xE8;
      std::memcpy(&blk[1], &a, 4);
      std::vector<uint8_t> g = blk;
      x86Forward(g.data(), 16, fileOffset, false);
      std::memcpy(&stored, &g[1], 4);
      // The offset is that of the displacement, one byte behind the opcode at the start of the
      // block.
      EXPECT_EQ(decodeDisplacement(stored, int32_t(fileOffset + 1)), a)
          << a << " at " << fileOffset;
    }
  }

  // Random bytes through both directions, with calls and jumps.
  std::vector<uint8_t> noise(5000);
  for (uint8_t& b : noise) b = uint8_t(rng() % 4 == 0 ? 0xE8 + rng() % 2 : rng());
  // A zero top byte makes a displacement below 0x1000000, small enough for the transform to change
  // it.
  for (size_t i = 0; i + 4 < noise.size(); i++)
    if (noise[i] == 0xE8 && rng() % 2) noise[i + 4] = 0;  // some near calls among the noise
  std::vector<uint8_t> h = noise;
  x86Forward(h.data(), uint32_t(h.size()), 777, true);
  // Without this check a transform that did nothing would pass the round trip.
  EXPECT_NE(h, noise);
  x86Inverse(h.data(), uint32_t(h.size()), 777, true);
  EXPECT_EQ(h, noise);
}

TEST(ForwardTransforms, ChannelFiltersInvertThroughTheDecoderRules) {
  // The format's example: the decoder turns 01 02 03 04 (2 channels) into FF FD FD F9.
  std::vector<uint8_t> encoded(4);
  const std::vector<uint8_t> plain = {0xFF, 0xFD, 0xFD, 0xF9};
  deltaForward(plain.data(), 4, 2, encoded.data());
  EXPECT_EQ(encoded, (std::vector<uint8_t>{1, 2, 3, 4}));

  std::mt19937 rng(5);
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u}) {
    // With 7 channels, 3007 bytes leave 4 over after 429 full rounds, so the channels differ in
    // length.
    std::vector<uint8_t> data(3000 + channels);
    // The walk moves by at most 3 a byte and each channel sits 40 above the one before, so the
    // data has the structure these filters look for.
    int wave = 0;
    for (size_t i = 0; i < data.size(); i++)
      data[i] = uint8_t((wave += int(rng() % 7) - 3) + i % channels * 40);
    std::vector<uint8_t> out(data.size());
    deltaForward(data.data(), uint32_t(data.size()), channels, out.data());
    EXPECT_EQ(deltaInverse(out, channels), data) << channels;
    audioForward(data.data(), uint32_t(data.size()), channels, out.data());
    EXPECT_EQ(audioInverse(out, channels), data) << channels;
  }

  // A stride of 3 makes rows of a single pixel, where the pixel above is also the one just before
  // it.
  for (uint32_t stride : {3u, 12u, 300u}) {
    std::vector<uint8_t> image(stride * 20);
    for (size_t i = 0; i < image.size(); i++)
      image[i] = uint8_t(i / stride * 3 + i % 3 * 50 + rng() % 4);
    std::vector<uint8_t> out(image.size());
    for (uint32_t posR = 0; posR < 3; posR++) {
      ASSERT_TRUE(rgbForward(image.data(), uint32_t(image.size()), stride, posR, out.data()));
      // The decoder's R0 is the stride plus 3, which rgbInverse takes off again.
      EXPECT_EQ(rgbInverse(out, stride + 3, posR), image) << stride << " " << posR;
    }
  }
  std::vector<uint8_t> out(100);
  // 10 is no multiple of 3, so the forward filter must decline.
  EXPECT_FALSE(rgbForward(out.data(), 100, 10, 0, out.data()));  // partial pixels per row
}

TEST(ForwardTransforms, CaseRestore) {
  std::vector<uint8_t> out;
  const uint8_t text[] = {0x61, 0x41, 0x02};
  // The small a stays, the capital A becomes 02 and its small letter, and a real 02 is doubled.
  caseForward(text, 3, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x61, 0x02, 0x61, 0x02, 0x02}));
  // @ and [ are the neighbours of A and Z, so a range that is off by one at either end shows here.
  const char prose[] = "The cat. THE END. \x02 Zebra {AZ@[}";
  out.clear();
  caseForward(reinterpret_cast<const uint8_t*>(prose), sizeof prose - 1, out);
  EXPECT_EQ(caseInverse(out), std::vector<uint8_t>(prose, prose + sizeof prose - 1));
}

std::vector<uint8_t> readFile(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// The test binary serves as a real ELF file that is there on any Linux system.
TEST(FilterDetection, FindsCodeInExecutablesOnly) {
  std::vector<uint8_t> elf = readFile("/proc/self/exe");
  ASSERT_FALSE(elf.empty());
  auto code = findX86Code(elf.data(), elf.size());
  ASSERT_FALSE(code.empty());
  size_t total = 0;
  for (auto& r : code) {
    EXPECT_LT(r.first, r.second);
    EXPECT_LE(r.second, elf.size());
    total += r.second - r.first;
  }
  // Code must be found in earnest, not just as a few stray bytes.
  EXPECT_GT(total, elf.size() / 10);

  // A minimal PE image with one code section at 0x200, 0x400 bytes long.
  std::vector<uint8_t> pe(0x800, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // The field at 0x3C points to the PE header, here at 0x80.
  pe[0x3C] = 0x80;
  std::memcpy(&pe[0x80], "PE\0\0", 4);
  // 0x014C, low byte first, is the machine number for 32-bit x86.
  pe[0x84] = 0x4C;
  pe[0x85] = 0x01;
  pe[0x86] = 1;
  // The size of the optional header. The section table begins behind it, at 0x80 + 24 + 0xE0 =
  // 0x178.
  pe[0x94] = 0xE0;
  uint8_t* s = &pe[0x80 + 24 + 0xE0];
  // Raw size 0x400 and raw position 0x200, each written through its second byte. They give the
  // range 0x200 to 0x600.
  s[16 + 1] = 0x04;
  s[20 + 1] = 0x02;
  // The section flag for code; the other flags stay clear.
  s[36] = 0x20;
  code = findX86Code(pe.data(), pe.size());
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0], (std::pair<size_t, size_t>{0x200, 0x600}));

  std::mt19937 rng(3);
  std::vector<uint8_t> noise(300000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  EXPECT_TRUE(findX86Code(noise.data(), noise.size()).empty());

  // Damaged headers: every field that points somewhere points anywhere.
  for (int round = 0; round < 2000; round++) {
    std::vector<uint8_t> hdr =
        round % 2 ? pe : std::vector<uint8_t>(elf.begin(), elf.begin() + 4096);
    // The changes fall in the first 0x180 bytes, where both formats keep their main headers.
    for (int k = 0; k < 8; k++) hdr[rng() % 0x180] = uint8_t(rng());
    // Cutting at a random length, 0 included, leaves header fields pointing past the end. The one
    // thing asked is that no range leaves the buffer.
    hdr.resize(rng() % hdr.size());
    for (auto& r : findX86Code(hdr.data(), hdr.size())) EXPECT_LE(r.second, hdr.size());
  }
}

TEST(FilterDetection, PlansStayInsideTheFilterLimits) {
  std::vector<uint8_t> elf = readFile("/proc/self/exe");
  const struct {
    const char* choice;
    StandardFilterType type;
    uint32_t limit;
  } cases[] = {{"x86", StandardX86Call, 0x3C000},
               {"x86jmp", StandardX86CallJump, 0x3C000},
               {"delta:3", StandardDelta, 0x1E000},
               {"audio:2", StandardAudio, 0x1E000},
               {"rgb:100", StandardRgb, 0x1E000}};
  for (const auto& c : cases) {
    FilterOptions o;
    ASSERT_TRUE(parseFilterChoice(c.choice, o));
    std::vector<FilterBlock> plan = planFilters(o, elf.data(), elf.size());
    ASSERT_FALSE(plan.empty()) << c.choice;
    // end follows the last block, so the checks below prove that the blocks are in order and don't
    // overlap.
    uint32_t end = 0;
    for (const FilterBlock& b : plan) {
      EXPECT_EQ(b.type, c.type);
      EXPECT_GE(b.start, end);
      // The limit itself is already too long.
      EXPECT_LT(b.length, c.limit);
      end = b.start + b.length;
    }
    EXPECT_LE(end, elf.size());
  }
  FilterOptions o;
  // An unknown name, counts just outside the allowed range, a missing or unreadable number, a
  // negative one and an empty choice must each be turned down.
  for (const char* bad : {"x87", "delta:0", "delta:33", "rgb", "rgb:x", "audio:-1", ""})
    EXPECT_FALSE(parseFilterChoice(bad, o)) << bad;
  ASSERT_TRUE(parseFilterChoice("off", o));
  EXPECT_TRUE(planFilters(o, elf.data(), elf.size()).empty());
}

TEST(FilterDetection, AppliedPlanKeepsUnfilteredBytesAndPlacesRecords) {
  std::vector<uint8_t> elf = readFile("/proc/self/exe");
  FilterOptions o;
  std::vector<FilterBlock> plan = planFilters(o, elf.data(), elf.size());
  ASSERT_FALSE(plan.empty());
  FilterRecordWriter w;
  std::vector<uint8_t> out;
  std::vector<FilterRecordAt> records;
  applyFilters(plan, elf.data(), elf.size(), w, out, records);
  ASSERT_EQ(out.size(), elf.size());
  // One record for each block, in the same order, so the two lists can be walked together below.
  ASSERT_EQ(records.size(), plan.size());
  // Undo each block with the decoder's rule: the file comes back.
  for (size_t i = 0; i < plan.size(); i++) {
    EXPECT_EQ(records[i].position, plan[i].start);
    // The offset given is the block's start in the file, because the displacements were converted
    // with it. Any other value would bring back wrong code.
    x86Inverse(out.data() + plan[i].start, plan[i].length, plan[i].start,
               plan[i].type == StandardX86CallJump);
  }
  EXPECT_EQ(out, elf);
  EXPECT_EQ(std::memcmp(out.data(), elf.data(), plan[0].start), 0);
}

}  // namespace
