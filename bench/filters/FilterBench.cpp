// Filter figures on real programs: how much the x86 filter saves in packed size, what it costs
// to decode with it, and how fast the standard x86 transform and the VM interpreter run.
//
// Usage: filter_bench [files...]   (default: a few large programs from /usr/bin)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pack/FilterPlan.h"
#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"
#include "unpack/FilterVm.h"
#include "unpack/Unpacker.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The buffer is sized for the limit and then cut to what fread delivered, so shorter files work as
// well. A file that cannot be opened gives an empty vector, which the callers take as the signal
// to skip it.
std::vector<uint8_t> readFile(const char* path, size_t limit) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  data.resize(limit);
  data.resize(std::fread(data.data(), 1, limit, f));
  std::fclose(f);
  return data;
}

struct MemorySink : PackedSink {
  std::vector<uint8_t> bytes;
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
};

// packed has to be set before decoding starts and must outlive it, since only a pointer is held.
// With 10 bytes left, a request for 32 returns 10 and the next one returns 0. Output is counted
// and thrown away, so storing it does not weigh on the decode speed.
struct MemoryIo : UnpackIo {
  const std::vector<uint8_t>* packed = nullptr;
  size_t readPos = 0;
  size_t written = 0;
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(size_t(count), packed->size() - readPos);
    std::memcpy(buffer, packed->data() + readPos, n);
    readPos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t*, size_t count) override { written += count; }
};

std::vector<uint8_t> pack(const std::vector<uint8_t>& data, const FilterOptions& options,
                          size_t& filters) {
  MemorySink sink;
  std::unique_ptr<StreamEncoder> enc = createLzWithFilters(3, options);
  enc->beginFile(sink, false);
  enc->encode(data.data(), data.size());
  // The stream is complete only after this call, so the filter count and the collected bytes are
  // read after it.
  enc->finishFile();
  // The factory returns the base type. If the object behind it is not the filtering encoder, the
  // count is reported as 0.
  auto* filtered = dynamic_cast<FilterStreamEncoder*>(enc.get());
  filters = filtered ? filtered->lastFilterCount() : 0;
  return sink.bytes;
}

// Best of three decodes, in MB/s of unpacked data.
double decodeSpeed(const std::vector<uint8_t>& packed, size_t size, bool& complete) {
  double best = 0;
  for (int round = 0; round < 3; round++) {
    MemoryIo io;
    io.packed = &packed;
    // A new decoder for each round, so no state of an earlier decode helps a later one. Its
    // construction and init stay outside the timed part.
    Unpacker unpacker(io);
    unpacker.init();
    unpacker.targetSize = int64_t(size);
    Clock::time_point t = Clock::now();
    unpacker.unpack(29, false);
    double s = secondsSince(t);
    // This compares the amount of output, not its content, and keeps the answer of the last round.
    complete = io.written >= size;
    if (s > 0 && size / s / 1e6 > best) best = size / s / 1e6;
  }
  return best;
}

// Runs the transform on one block of at most 0x30000 (196608) bytes for at least half a second,
// then divides the bytes handled by the time taken.
void benchTransforms(const std::vector<uint8_t>& data) {
  FilterVm vm;
  vm.ensureMemory();
  uint32_t block = uint32_t(std::min<size_t>(data.size(), 0x30000));
  // The standard x86 transform, as the decoder runs it on each block.
  uint32_t regs[8] = {0, 0, 0, 0x3C000, block, 0, 0, 0x40000};
  Clock::time_point t = Clock::now();
  size_t done = 0;
  while (secondsSince(t) < 0.5) {
    // The transform rewrites the block in place, so the original bytes are put back before each
    // round. The copy is inside the timed loop and therefore part of the printed figure.
    std::memcpy(vm.memory(), data.data(), block);
    runStandardFilter(StandardX86Call, vm.memory(), regs);
    done += block;
  }
  std::printf("standard x86 transform (with block copy): %.0f MB/s\n",
              done / secondsSince(t) / 1e6);
}

}  // namespace

#include "pack/FilterBitWriter.h"

namespace {

// Assembles by hand a loop that XORs r4 bytes of VM memory with the low byte of r0, using r1 as
// the index. The caller supplies r0 and r4.
std::vector<uint8_t> xorProgram() {
  FilterBitWriter w;
  // Room for the check byte, which can be computed only when all other bytes are known.
  w.putByte(0);
  w.putBits(0, 1);  // no static data
  // A register operand is a 1 bit followed by the three-bit register number: r4 is written as 8 |
  // 4 = 12, binary 1100.
  auto reg = [&](uint32_t r) { w.putBits(8 | r, 4); };
  auto imm = [&](uint32_t v) {
    w.putBits(0, 2);
    w.putNumber(v);
  };
  w.putBits(VmMov, 4);
  w.putBits(0, 1);
  reg(1);
  imm(0);  // 0: mov r1, 0
  w.putBits(VmCmp, 4);
  w.putBits(0, 1);
  reg(1);
  reg(4);  // 1: cmp r1, r4
  // Adding 24 lifts opcodes from 8 up to 32 or more, so the six-bit form begins with a 1 bit: 8
  // becomes 100000.
  w.putBits(VmJae + 24, 6);
  // Jump targets are written as the instruction index plus 256, here 262. Index 6 is one past the
  // last instruction written below, so the jump leaves the loop.
  imm(6 + 256);  // 2: jae 6
  w.putBits(VmXor + 24, 6);
  // The size bit is 1 here and 0 in the other instructions that have one: a single byte is changed
  // per round, matching the step of one in r1.
  w.putBits(1, 1);
  w.putBits(2, 3);
  w.putBits(1, 3);
  reg(0);  // 3: xor byte [r1], r0
  w.putBits(VmInc, 4);
  w.putBits(0, 1);
  reg(1);  // 4: inc r1
  w.putBits(VmJmp + 24, 6);
  imm(1 + 256);  // 5: jmp 1
  std::vector<uint8_t> bytes = w.bytes();
  uint8_t check = 0;
  // The check byte is the XOR of all bytes after it, so the XOR over the whole program comes out
  // as 0.
  for (size_t i = 1; i < bytes.size(); i++) check ^= bytes[i];
  bytes[0] = check;
  return bytes;
}

void benchInterpreter() {
  FilterVm vm;
  vm.ensureMemory();
  VmProgram program;
  std::vector<uint8_t> code = xorProgram();
  vm.prepareProgram(code.data(), uint32_t(code.size()), program);
  const uint32_t block = 0x30000;
  // r0 holds the XOR value 0x5A and r4 the length that ends the loop.
  uint32_t regs[7] = {0x5A, 0, 0, 0x3C000, block, 0, 0};
  uint8_t global[64] = {};
  Clock::time_point t = Clock::now();
  size_t bytes = 0;
  while (secondsSince(t) < 0.5) {
    // Memory is not refilled between runs, because the loop takes the same steps whatever the
    // bytes contain.
    vm.runProgram(regs, global, sizeof global, nullptr, 0, program.instructions);
    bytes += block;
  }
  double s = secondsSince(t);
  // Each byte costs five instructions: cmp, jae, xor, inc and jmp. One run over 196608 bytes is
  // counted as 983040; the opening mov and the last cmp and jae are left out.
  std::printf("VM interpreter, XOR loop of %zu instructions: %.1f MB/s, %.0f M instructions/s\n",
              program.instructions.size(), bytes / s / 1e6, bytes * 5.0 / s / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) files.push_back(argv[i]);
  if (files.empty()) files = {"/usr/bin/gdb", "/usr/bin/cmake", "/usr/bin/x86_64-linux-gnu-g++-12"};

  std::printf("%-36s %10s %10s %10s %7s %9s %9s\n", "file (first 8 MiB)", "bytes", "lz", "lz+x86",
              "gain", "dec MB/s", "+x86 MB/s");
  for (const std::string& name : files) {
    std::vector<uint8_t> data = readFile(name.c_str(), 8 << 20);
    if (data.empty()) continue;
    FilterOptions off, on;
    // Only this set is changed; the other keeps the defaults of FilterOptions, so the two packings
    // differ in the filter choice alone.
    off.choice = FilterChoice::Off;
    size_t unusedFilters = 0, filters = 0;
    std::vector<uint8_t> plain = pack(data, off, unusedFilters);
    std::vector<uint8_t> filtered = pack(data, on, filters);
    bool okPlain = false, okFiltered = false;
    double speedPlain = decodeSpeed(plain, data.size(), okPlain);
    double speedFiltered = decodeSpeed(filtered, data.size(), okFiltered);
    // The sizes become doubles before the subtraction, so a filtered stream that grew shows a
    // negative gain instead of a wrapped unsigned number. 1000 bytes against 950 gives 5.0%.
    std::printf("%-36s %10zu %10zu %10zu %6.1f%% %9.1f %9.1f  (%zu blocks%s)\n", name.c_str(),
                data.size(), plain.size(), filtered.size(),
                100.0 * (double(plain.size()) - double(filtered.size())) / double(plain.size()),
                speedPlain, speedFiltered, filters,
                okPlain && okFiltered ? "" : ", decode incomplete");
  }
  std::vector<uint8_t> sample = readFile(files[0].c_str(), 0x30000);
  if (!sample.empty()) benchTransforms(sample);
  benchInterpreter();
  return 0;
}
