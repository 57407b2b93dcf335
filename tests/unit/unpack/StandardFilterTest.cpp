#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "unpack/FilterVm.h"

namespace {

uint32_t get32(const std::vector<uint8_t>& m, size_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
         uint32_t(m[at + 3]) << 24;
}

struct FilterRun {
  std::vector<uint8_t> mem = std::vector<uint8_t>(kVmMemoryAllocated, 0);
  uint32_t regs[7] = {};
  void load(const std::vector<uint8_t>& block) {
    std::copy(block.begin(), block.end(), mem.begin());
    regs[4] = uint32_t(block.size());
  }
  std::vector<uint8_t> bytes(size_t at, size_t n) const {
    return std::vector<uint8_t>(mem.begin() + long(at), mem.begin() + long(at + n));
  }
  uint32_t outputPos() const { return get32(mem, kVmGlobalAddress + kVmGlobalBlockPos); }
};

std::vector<uint8_t> randomBlock(size_t n, uint32_t seed, int spread = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() % spread);
  return v;
}

// --- Straightforward references, written from the definitions --------------------------

std::vector<uint8_t> refX86(std::vector<uint8_t> m, uint32_t fileOffset, bool jumps) {
  size_t size = m.size();
  if (size < 4) return m;
  for (size_t i = 0; i + 4 < size;) {
    uint8_t b = m[i++];
    if (b == 0xE8 || (jumps && b == 0xE9)) {
      int64_t offset = int32_t(uint32_t(i) + fileOffset);
      int64_t addr = int32_t(get32(m, i));
      int64_t stored = addr;
      if (addr < 0 && int32_t(uint32_t(addr + offset)) >= 0) stored = addr + 0x1000000;
      if (addr >= 0 && addr < 0x1000000) stored = addr - offset;
      for (int k = 0; k < 4; k++) m[i + k] = uint8_t(uint64_t(stored) >> (8 * k));
      i += 4;
    }
  }
  return m;
}

std::vector<uint8_t> refDelta(const std::vector<uint8_t>& in, uint32_t channels) {
  std::vector<uint8_t> out(in.size());
  size_t src = 0;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint8_t prev = 0;
    for (size_t i = ch; i < in.size(); i += channels) out[i] = prev = uint8_t(prev - in[src++]);
  }
  return out;
}

std::vector<uint8_t> refRgb(const std::vector<uint8_t>& in, uint32_t r0, uint32_t posR) {
  size_t size = in.size();
  long width = long(r0) - 3;
  std::vector<uint8_t> d(size);
  size_t k = 0;
  for (size_t ch = 0; ch < 3; ch++) {
    int prev = 0;
    for (size_t i = ch; i < size; i += 3) {
      long u = long(i) - width;
      int pred = prev;
      if (u >= 3) {
        int up = d[size_t(u)], ul = d[size_t(u) - 3];
        int p = prev + up - ul;
        int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - ul);
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? up : ul;
      }
      prev = (pred - in[k++]) & 0xFF;
      d[i] = uint8_t(prev);
    }
  }
  for (size_t i = posR; i + 2 < size; i += 3) {
    d[i] = uint8_t(d[i] + d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] + d[i + 1]);
  }
  return d;
}

std::vector<uint8_t> refCaseRestore(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size(); i++) {
    uint8_t b = in[i];
    if (b == 2) {
      // A 2 in the last place takes the byte behind the block: the first byte written.
      b = i + 1 < in.size() ? in[i + 1] : out.empty() ? 0 : out[0];
      i++;
      if (b != 2) b = uint8_t(b - 32);
    }
    out.push_back(b);
  }
  return out;
}

// --- The examples that pin the definitions down ----------------------------------------

TEST(StandardFilters, X86Examples) {
  struct Case {
    std::vector<uint8_t> block;
    std::vector<uint8_t> want;
  } cases[] = {
      // negative address whose sum with the offset stays negative: unchanged
      {{0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // small positive address: minus the offset 1
      {{0xE8, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0xE8, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // size 4: nothing happens
      {{0xE8, 0x0A, 0, 0}, {0xE8, 0x0A, 0, 0}},
  };
  for (const Case& c : cases) {
    FilterRun r;
    r.load(c.block);
    runStandardFilter(StandardX86Call, r.mem.data(), r.regs);
    EXPECT_EQ(r.bytes(0, c.block.size()), c.want);
  }
}

TEST(StandardFilters, DeltaAndCaseRestoreExamples) {
  FilterRun d;
  d.load({1, 2, 3, 4});
  d.regs[0] = 2;
  runStandardFilter(StandardDelta, d.mem.data(), d.regs);
  EXPECT_EQ(d.bytes(4, 4), (std::vector<uint8_t>{0xFF, 0xFD, 0xFD, 0xF9}));
  EXPECT_EQ(d.outputPos(), 4u);

  FilterRun c;
  c.load({0x61, 0x02, 0x61, 0x02, 0x02});
  runStandardFilter(StandardCaseRestore, c.mem.data(), c.regs);
  EXPECT_EQ(c.bytes(5, 3), (std::vector<uint8_t>{0x61, 0x41, 0x02}));
  EXPECT_EQ(get32(c.mem, kVmGlobalAddress + kVmGlobalBlockLength), 3u);
  EXPECT_EQ(c.outputPos(), 5u);
}

// --- Against the references on varied blocks --------------------------------------------

TEST(StandardFilters, X86MatchesReference) {
  for (uint32_t seed = 0; seed < 20; seed++) {
    // Mostly E8/E9 and small or sign-extended addresses, so every branch is taken; dense on
    // even seeds, sparse (gaps past the width of a scan step) on odd ones, and opcodes in the
    // last five bytes, which have no room for an address.
    std::vector<uint8_t> block = randomBlock(5000 + seed, seed);
    std::mt19937 rng(seed);
    const uint32_t gap = seed % 2 ? 70 : 9;
    for (size_t i = 0; i + 5 < block.size(); i += 1 + rng() % gap) {
      block[i] = rng() % 2 ? 0xE8 : 0xE9;
      block[i + 4] = rng() % 3 == 0 ? 0xFF : rng() % 3 == 0 ? 0x01 : 0x00;
    }
    for (size_t i = block.size() - 5; i < block.size(); i++) block[i] = i % 2 ? 0xE8 : 0xE9;
    uint32_t fileOffset = seed * 100000u + (seed % 4 == 3 ? 0x7FFFFFF0u : 0);
    for (bool jumps : {false, true}) {
      FilterRun r;
      r.load(block);
      r.regs[6] = fileOffset;
      runStandardFilter(jumps ? StandardX86CallJump : StandardX86Call, r.mem.data(), r.regs);
      ASSERT_EQ(r.bytes(0, block.size()), refX86(block, fileOffset, jumps)) << seed;
    }
  }
}

// The x86 transforms copy a block that is not in memory yet while they work on it: the same
// result as the copy and the transform in place, at the ends of the scan's chunks and with
// opcodes in the last bytes, and nothing written behind the block.
TEST(StandardFilters, X86TakesTheBlockFromOutsideTheMemory) {
  const uint32_t sizes[] = {0, 1, 3, 4, 5, 6, 31, 36, 63, 67, 68, 69, 100, 131, 132, 133, 4099};
  for (uint32_t size : sizes) {
    for (uint32_t pattern = 0; pattern < 3; pattern++) {
      // Every byte an opcode, opcodes every 5 bytes with small addresses, or random bytes with
      // an opcode in each of the last five places.
      std::vector<uint8_t> block = randomBlock(size, size + pattern);
      for (size_t i = 0; i < size; i++) {
        if (pattern == 0) block[i] = i % 3 ? 0xE8 : 0xE9;
        if (pattern == 1) block[i] = i % 5 == 0 ? 0xE8 : i % 5 == 4 ? 0 : uint8_t(i);
        if (pattern == 2 && i + 5 >= size) block[i] = 0xE8;
      }
      for (bool jumps : {false, true}) {
        FilterRun r;
        std::fill(r.mem.begin(), r.mem.end(), 0xA5);
        r.regs[4] = size;
        r.regs[6] = 1000 * size;
        runStandardFilter(jumps ? StandardX86CallJump : StandardX86Call, r.mem.data(), r.regs,
                          block.data(), size);
        ASSERT_EQ(r.bytes(0, size), refX86(block, 1000 * size, jumps)) << size << " " << pattern;
        ASSERT_EQ(r.bytes(size, 64), std::vector<uint8_t>(64, 0xA5)) << size;
      }
    }
  }
  // A block length other than the register's: the block is copied whole, the transform covers
  // what the register says.
  std::vector<uint8_t> block(100, 0xE8);
  FilterRun r;
  r.regs[4] = 50;
  runStandardFilter(StandardX86Call, r.mem.data(), r.regs, block.data(), 100);
  std::vector<uint8_t> want =
      refX86(std::vector<uint8_t>(block.begin(), block.begin() + 50), 0, false);
  want.insert(want.end(), block.begin() + 50, block.end());
  EXPECT_EQ(r.bytes(0, 100), want);
  // Other filters find the block in memory.
  FilterRun d;
  d.regs[0] = 2;
  d.regs[4] = 4;
  std::vector<uint8_t> four = {1, 2, 3, 4};
  runStandardFilter(StandardDelta, d.mem.data(), d.regs, four.data(), 4);
  EXPECT_EQ(d.bytes(4, 4), (std::vector<uint8_t>{0xFF, 0xFD, 0xFD, 0xF9}));
}

TEST(StandardFilters, DeltaRgbCaseRestoreMatchReference) {
  for (uint32_t seed = 0; seed < 12; seed++) {
    std::vector<uint8_t> block = randomBlock(3000 + 37 * seed, seed, seed % 2 ? 256 : 8);
    uint32_t channels = 1 + seed % 5;
    FilterRun d;
    d.load(block);
    d.regs[0] = channels;
    runStandardFilter(StandardDelta, d.mem.data(), d.regs);
    ASSERT_EQ(d.bytes(block.size(), block.size()), refDelta(block, channels));

    uint32_t r0 = 3 * (3 + seed % 20) + seed % 3;  // widths, some not a multiple of 3
    uint32_t posR = seed % 3;
    FilterRun g;
    g.load(block);
    g.regs[0] = r0;
    g.regs[1] = posR;
    runStandardFilter(StandardRgb, g.mem.data(), g.regs);
    ASSERT_EQ(g.bytes(block.size(), block.size()), refRgb(block, r0, posR)) << seed;

    std::vector<uint8_t> text = randomBlock(2000, seed, 4);  // many 2s
    FilterRun c;
    c.load(text);
    runStandardFilter(StandardCaseRestore, c.mem.data(), c.regs);
    std::vector<uint8_t> want = refCaseRestore(text);
    ASSERT_EQ(get32(c.mem, kVmGlobalAddress + kVmGlobalBlockLength), want.size());
    ASSERT_EQ(c.bytes(text.size(), want.size()), want);
  }
}

// Audio: the decoder must invert a forward predictor written from the same definition (the
// packer side of the transform), so a block round-trips.
TEST(StandardFilters, AudioInvertsItsPredictor) {
  for (uint32_t channels : {1u, 2u, 4u}) {
    std::vector<uint8_t> signal(6000);
    for (size_t i = 0; i < signal.size(); i++)
      signal[i] =
          uint8_t(128 + 100 * __builtin_sin(double(i / channels) / 15.0) + (i % channels) * 9);
    // Forward: the same predictor, run on the original samples.
    std::vector<uint8_t> packed(signal.size());
    size_t k = 0;
    for (uint32_t ch = 0; ch < channels; ch++) {
      uint32_t prevByte = 0;
      int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
      uint32_t dif[7] = {};
      uint32_t n = 0;
      for (size_t i = ch; i < signal.size(); i += channels, n++) {
        d3 = d2;
        d2 = prevDelta - d1;
        d1 = prevDelta;
        uint32_t pred = ((8 * prevByte + uint32_t(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
        uint8_t cur = uint8_t(pred - signal[i]);
        packed[k++] = cur;
        uint32_t value = pred - cur;
        prevDelta = int8_t(uint8_t(value - prevByte));
        prevByte = value;
        int e = int8_t(cur) * 8;
        int cand[7] = {e, e - d1, e + d1, e - d2, e + d2, e - d3, e + d3};
        for (int j = 0; j < 7; j++) dif[j] += uint32_t(std::abs(cand[j]));
        if ((n & 31) == 0) {
          int best = 0;
          for (int j = 1; j < 7; j++)
            if (dif[j] < dif[best]) best = j;
          for (auto& x : dif) x = 0;
          int* kk[3] = {&k1, &k2, &k3};
          if (best > 0) {
            int& kx = *kk[(best - 1) / 2];
            if (best % 2 == 1 && kx >= -16) kx--;
            if (best % 2 == 0 && kx < 16) kx++;
          }
        }
      }
    }
    FilterRun r;
    r.load(packed);
    r.regs[0] = channels;
    runStandardFilter(StandardAudio, r.mem.data(), r.regs);
    ASSERT_EQ(r.bytes(packed.size(), packed.size()), signal) << channels;
  }
}

TEST(StandardFilters, Ia64ShiftsBranchTargetsOfMarkedSlots) {
  // Bundle template 0x10 (mask 4: slot 2 only) with slot 2's opcode field = 5.
  std::vector<uint8_t> block(64, 0);
  for (int b = 0; b < 3; b++) {
    uint8_t* bundle = block.data() + 16 * b;
    bundle[0] = 0x10;
    uint32_t start = 41 * 2 + 5;
    uint32_t opPos = start + 37, valPos = start + 13;
    auto setBits = [&](uint32_t pos, uint32_t n, uint32_t v) {
      for (uint32_t i = 0; i < n; i++) {
        uint32_t bit = pos + i;
        if ((v >> i) & 1) bundle[bit / 8] |= uint8_t(1 << (bit % 8));
      }
    };
    setBits(opPos, 4, 5);
    setBits(valPos, 20, 0x12345);
  }
  FilterRun r;
  r.load(block);
  r.regs[6] = 0x20;  // file offset 0x20 -> bundle counter 2
  runStandardFilter(StandardIa64, r.mem.data(), r.regs);
  auto getBits = [&](int bundleIndex, uint32_t pos, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t bit = pos + i;
      v |= uint32_t((r.mem[16 * bundleIndex + bit / 8] >> (bit % 8)) & 1) << i;
    }
    return v;
  };
  // Bundles at 0, 16, 32 are below size - 21 = 43; the one at 48 is not.
  EXPECT_EQ(getBits(0, 100, 20), 0x12345u - 2);
  EXPECT_EQ(getBits(1, 100, 20), 0x12345u - 3);
  EXPECT_EQ(getBits(2, 100, 20), 0x12345u - 4);
  EXPECT_EQ(getBits(0, 124, 4), 5u);
}

// Parameters from the archive near 2^32 neither spin nor reach outside the memory.
TEST(StandardFilters, HostileParametersStayBounded) {
  std::vector<uint8_t> block = randomBlock(1000, 1);
  for (uint32_t param : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1000u, 1001u}) {
    for (uint32_t type : {StandardDelta, StandardAudio, StandardRgb}) {
      FilterRun r;
      r.load(block);
      r.regs[0] = param;
      r.regs[1] = param;
      runStandardFilter(type, r.mem.data(), r.regs);
    }
  }
  FilterRun big;
  big.regs[4] = 0x3C000;  // too large for every filter: left alone
  big.mem[0] = 0xE8;
  runStandardFilter(StandardX86Call, big.mem.data(), big.regs);
  EXPECT_EQ(big.mem[1], 0);
}

}  // namespace
