// Filters end to end: the packer's filters and LZ encoder on one side, the Unpacker with its
// filter bookkeeping, standard filters and VM on the other. What goes in must come out, and
// the filters must actually have been used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../filter_vm/VmAssembler.h"
#include "pack/FilterBitWriter.h"
#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"
#include "unpack/Unpacker.h"

namespace {

struct MemorySink : PackedSink {
  std::vector<uint8_t> bytes;
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
};

struct MemoryIo : UnpackIo {
  std::vector<uint8_t> packed;
  size_t readPos = 0;
  std::vector<uint8_t> out;
  // At the end of packed n is 0, which tells the Unpacker that the input is used up.
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(size_t(count), packed.size() - readPos);
    std::memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    out.insert(out.end(), buffer, buffer + count);
  }
};

// Reads at most limit bytes. A file that can't be opened gives an empty vector.
std::vector<uint8_t> readFile(const char* path, size_t limit) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  data.resize(limit);
  data.resize(std::fread(data.data(), 1, limit, f));
  std::fclose(f);
  return data;
}

// Packs the files as one run (solid or not) and unpacks them with one Unpacker.
void roundTrip(const std::vector<std::vector<uint8_t>>& files, const FilterOptions& options,
               bool solid, size_t minFilters, size_t segmentSize = 0) {
  FilterStreamEncoder enc(std::unique_ptr<LzEncoder>(new LzEncoder(3)), options, segmentSize);
  // One sink for each file keeps the streams apart, so the second loop can hand them over one at a
  // time, as the members of an archive.
  std::vector<MemorySink> streams(files.size());
  size_t filters = 0;
  for (size_t i = 0; i < files.size(); i++) {
    // The first file starts afresh even in a solid run; the later ones build on what came before.
    // The same condition goes to unpack below, as both sides must agree on what is kept.
    ASSERT_TRUE(enc.beginFile(streams[i], solid && i > 0));
    ASSERT_TRUE(enc.encode(files[i].data(), files[i].size()));
    ASSERT_TRUE(enc.finishFile());
    filters += enc.lastFilterCount();
  }
  // Without this lower bound the test would also pass if the planner filtered nothing, since
  // unfiltered data comes back just as well.
  EXPECT_GE(filters, minFilters);

  MemoryIo io;
  // A single Unpacker, initialised once, serves all files, so that its window and filter programs
  // can carry over in a solid run.
  Unpacker unpacker(io);
  unpacker.init();
  for (size_t i = 0; i < files.size(); i++) {
    io.packed = streams[i].bytes;
    io.readPos = 0;
    io.out.clear();
    // The target size has to be set anew before each unpack, as the files differ in length.
    unpacker.targetSize = int64_t(files[i].size());
    unpacker.unpack(29, solid && i > 0);
    ASSERT_EQ(io.out.size(), files[i].size()) << "file " << i;
    EXPECT_TRUE(io.out == files[i]) << "file " << i;
  }
}

// Builds a PCM file: a 44-byte header and then interleaved samples. The fixed seed makes each run
// test the same bytes.
std::vector<uint8_t> wavFile(uint32_t channels, uint32_t bits, uint32_t samples) {
  std::vector<uint8_t> w(44);
  uint32_t dataSize = samples * channels * bits / 8;
  // memcpy writes in the machine's byte order, which is the little-endian order the format wants
  // on the usual hosts.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&w[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&w[at], &v, 2); };
  std::memcpy(&w[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 + dataSize - 8.
  put32(4, 36 + dataSize);
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, uint16_t(channels));
  put32(24, 22050);
  put32(28, 22050 * channels * bits / 8);
  put16(32, uint16_t(channels * bits / 8));
  put16(34, uint16_t(bits));
  std::memcpy(&w[36], "data", 4);
  put32(40, dataSize);
  std::mt19937 rng(1);
  double phase = 0;
  for (uint32_t s = 0; s < samples; s++) {
    phase += 0.05 + (rng() % 100) * 1e-4;
    for (uint32_t c = 0; c < channels; c++) {
      // v lies between -9000 and 9063, so the 8-bit form 128 + v / 256 stays within 93 to 163 and
      // doesn't wrap.
      int v = int(std::sin(phase + c) * 9000) + int(rng() % 64);
      if (bits == 8) {
        w.push_back(uint8_t(128 + v / 256));
      } else {
        w.push_back(uint8_t(v));
        w.push_back(uint8_t(v >> 8));
      }
    }
  }
  return w;
}

std::vector<uint8_t> bmpFile(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b(54, 0);
  // Rows are padded to a multiple of 4 bytes: a width of 101 needs 303 bytes and takes 304, while
  // 256 fits exactly with 768.
  uint32_t stride = (width * 3 + 3) & ~3u;
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54 + stride * height);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  b[26] = 1;
  b[28] = 24;
  // The (x % 3) * 60 term sets the colours apart, so a byte is closer to the one three places back
  // than to its neighbour, which is what the rgb and delta filters exploit.
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < stride; x++)
      b.push_back(uint8_t(x * 7 / 3 + y * 2 + (x % 3) * 60 + (x ^ y) % 5));
  return b;
}

// Many words come in both lower case and capitalised, which gives the text filter repeats to
// restore. The result can run up to 8 bytes past size, since whole words are added.
std::vector<uint8_t> prose(size_t size) {
  const char* words[] = {"the",    "filter", "window", "The",     "Filter", "archive",
                         "Window", "data",   "block",  "Archive", "and",    "of",
                         "Data",   "a",      "Block",  "program"};
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 16];
    s += rng() % 9 == 0 ? ". " : " ";
  }
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(FilterRoundTrip, ExecutableCodeWithAutomaticFilters) {
  std::vector<uint8_t> exe = readFile("/bin/bash", 4 << 20);
  ASSERT_GT(exe.size(), 100000u);
  roundTrip({exe}, FilterOptions(), false, 2);
  FilterOptions jumps;
  jumps.choice = FilterChoice::X86Jumps;
  roundTrip({exe}, jumps, false, 2);
  // A file taken in many segments: later ones are planned by statistics, and the x86 filter
  // needs their file positions.
  roundTrip({exe, exe}, FilterOptions(), true, 6, 100000);
}

TEST(FilterRoundTrip, BlocksAcrossTheWindowWrap) {
  // Past 4 MiB the decoder's window wraps: filtered blocks then start near its end and
  // continue at its beginning.
  std::vector<uint8_t> exe = readFile("/bin/bash", 4 << 20);
  // Whole copies are appended, so big ends at 5 MiB or more, past the wrap.
  std::vector<uint8_t> big;
  while (big.size() < (5u << 20)) big.insert(big.end(), exe.begin(), exe.end());
  FilterOptions x86;
  x86.choice = FilterChoice::X86;
  roundTrip({big}, x86, false, 20);
}

TEST(FilterRoundTrip, MediaAndTextFilters) {
  roundTrip({wavFile(2, 16, 100000)}, FilterOptions(), false, 2);
  FilterOptions audio, rgb;
  ASSERT_TRUE(parseFilterChoice("audio:1", audio));
  // The number matches the image's width of 256 pixels, not its row of 768 bytes.
  ASSERT_TRUE(parseFilterChoice("rgb:256", rgb));
  roundTrip({wavFile(1, 8, 70000)}, audio, false, 1);
  roundTrip({bmpFile(256, 300)}, rgb, false, 2);
  FilterOptions text;
  text.choice = FilterChoice::Text;
  roundTrip({prose(300000)}, text, false, 3);
  FilterOptions delta;
  ASSERT_TRUE(parseFilterChoice("delta:3", delta));
  // Rows of 100 pixels take 300 bytes and need no padding, so the three channels stay in step
  // through the whole pixel area.
  roundTrip({bmpFile(100, 100)}, delta, false, 1);
}

TEST(FilterRoundTrip, SolidRunReusesProgramsAcrossFiles) {
  std::vector<uint8_t> exe = readFile("/bin/bash", 4 << 20);
  // The second exe can use the program sent with the first, although a file of another kind stands
  // between them.
  roundTrip({exe, wavFile(2, 16, 30000), exe, prose(50000)}, FilterOptions(), true, 4);
  // Here the files are independent: the second must bring its program along again, as nothing is
  // kept from the first.
  roundTrip({exe, exe}, FilterOptions(), false, 2);
}

// Packs sent with one filter record per range, all naming program 0 (defined by the first),
// R0 = key; returns what the Unpacker makes of it.
std::vector<uint8_t> unpackWithProgram(const std::vector<uint8_t>& program,
                                       const std::vector<uint8_t>& sent,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                       uint32_t key) {
  LzEncoder lz(3);
  MemorySink sink;
  EXPECT_TRUE(lz.beginFile(sink, false));
  bool first = true;
  for (const auto& range : ranges) {
    FilterBitWriter payload;
    // 0x20 says that a length follows and 0x10 that a register mask follows; 0x80, set below,
    // announces a program number. Later records leave it out and so stay with the program used
    // last.
    uint8_t flags = 0x20 | 0x10;
    if (first) {
      flags |= 0x80;
      payload.putNumber(1);  // define program 0
    }
    payload.putNumber(0);  // the range starts where the record is read
    payload.putNumber(range.second);
    // The mask has 7 bits with R0 in the lowest, so 1 announces a single value.
    payload.putBits(1, 7);  // R0 follows
    payload.putNumber(key);
    if (first) {
      payload.putNumber(uint32_t(program.size()));
      for (uint8_t b : program) payload.putByte(b);
    }
    std::vector<uint8_t> record;
    size_t n = payload.bytes().size();
    // The low three bits hold n - 1 up to 6 bytes. The value 6 means that one more byte holds n -
    // 7, which reaches to 255 + 7 = 262; a 5-byte payload is coded as 4, a 20-byte one as 6 and
    // then 13.
    if (n <= 6) {
      record = {uint8_t(flags | (n - 1))};
    } else {
      EXPECT_LE(n, 262u);
      record = {uint8_t(flags | 6), uint8_t(n - 7)};
    }
    record.insert(record.end(), payload.bytes().begin(), payload.bytes().end());
    // All records are placed before encode gets the data, each at the position in sent where its
    // range begins, which is why the offset inside is 0.
    lz.addFilterRecord(range.first, record.data(), record.size());
    first = false;
  }
  EXPECT_TRUE(lz.encode(sent.data(), sent.size()));
  EXPECT_TRUE(lz.finishFile());

  MemoryIo io;
  io.packed = sink.bytes;
  Unpacker unpacker(io);
  unpacker.init();
  unpacker.targetSize = int64_t(sent.size());
  unpacker.unpack(29, false);
  return io.out;
}

// XOR the block with R0's low byte, reported in place.
std::vector<uint8_t> xorProgram() {
  // R4 holds the block's length on entry, and R1 counts through the block, which starts at address
  // 0.
  VmAssembler a;
  a.op(VmMov, R(1), I(0));
  uint32_t loop = a.here();
  a.op(VmCmp, R(1), R(4));
  // Jump targets count instructions, not bytes: compare, this jump, xor, increment and the jump
  // back make five. Adding an instruction to the loop means changing the 5.
  a.jump(VmJae, loop + 5);  // to the first instruction behind the loop
  a.opb(VmXor, M(1), R(0));
  a.op(VmInc, R(1));
  a.jump(VmJmp, loop);
  a.op(VmMov, A(kVmGlobalAddress + kVmGlobalBlockLength), R(4));
  a.op(VmMov, A(kVmGlobalAddress + kVmGlobalBlockPos), I(0));
  return a.program();
}

TEST(FilterRoundTrip, NonStandardProgramRunsInTheVm) {
  std::vector<uint8_t> plain = prose(20000);
  const uint32_t key = 0x5A;
  const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{1000, 5000}, {9000, 300}};
  std::vector<uint8_t> sent = plain;
  // XOR undoes itself, so sending the ranges already XORed makes the program restore the plain
  // text. Bytes outside the ranges must come through untouched.
  for (const auto& r : ranges)
    for (uint32_t i = r.first; i < r.first + r.second; i++) sent[i] ^= key;
  EXPECT_TRUE(unpackWithProgram(xorProgram(), sent, ranges, key) == plain);
}

TEST(FilterRoundTrip, ProgramsThatFailTheirChecksLeaveTheBlocks) {
  std::vector<uint8_t> plain = prose(20000);
  const std::vector<std::pair<uint32_t, uint32_t>> ranges = {
      {1000, 5000}, {9000, 300}, {12000, 10}};

  std::vector<uint8_t> badCheck = xorProgram();
  // The first byte is the XOR of all the others, so one flipped bit there is enough to make the
  // check fail.
  badCheck[0] ^= 0x01;
  VmAssembler loop;  // ends only by the step budget; later runs of it then return at once
  loop.op(VmMov, A(kVmGlobalAddress + kVmGlobalBlockPos), I(0));
  // Instruction 1 is this jump itself, so it loops forever. The three ranges make the program run
  // again after its budget is spent.
  loop.jump(VmJmp, 1);
  // Here plain is sent as it is, so any change by a failing program would show.
  for (const std::vector<uint8_t>& program : {badCheck, loop.program()})
    EXPECT_TRUE(unpackWithProgram(program, plain, ranges, 0x5A) == plain);
}

}  // namespace
