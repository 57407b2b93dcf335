// Writes the two archives that time the bound on filter machine work over an archive:
//   vm_work_archives endless <file> <count>: count entries of one byte, each with a program of
//     its own that loops until its step budget runs out (about 345 bytes an entry);
//   vm_work_archives twenty <file>: one entry whose 20 filter runs take about 8 million steps
//     each, on one-byte ranges; every run must complete for the CRC to match.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/TestArchive.h"
#include "filter_vm/VmAssembler.h"
#include "pack/FilterBitWriter.h"
#include "unpack/LzStreamWriter.h"

using namespace testarchive;

namespace {

std::vector<uint8_t> endlessProgram() {
  VmAssembler a;
  a.jump(VmJmp, a.here());
  return a.program();
}

// Counts r0 down from turns (two steps a turn), then adds 1 to the block's first byte.
std::vector<uint8_t> spinningProgram(uint32_t turns) {
  VmAssembler a;
  a.op(VmMov, R(0), I(turns));
  uint32_t loop = a.here();
  a.op(VmDec, R(0));
  a.jump(VmJnz, loop);
  a.opb(VmInc, A(0));
  a.op(VmRet);
  return a.program();
}

// A filter record for the next byte: the first one defines program 1 on a one-byte range,
// the others run it again.
void record(LzStreamWriter& s, const std::vector<uint8_t>* define) {
  FilterBitWriter w;
  uint8_t first = 0;
  if (define != nullptr) {
    first = 0x80 | 0x20;
    w.putNumber(1);
  }
  w.putNumber(0);
  if (define != nullptr) {
    w.putNumber(1);
    w.putNumber(uint32_t(define->size()));
    for (uint8_t b : *define) w.putByte(b);
  }
  s.filterRecord(first, w.bytes());
}

Entry packedEntry(const std::string& name, LzStreamWriter& s, const std::vector<uint8_t>& want) {
  std::vector<uint8_t> packed = s.finish();
  Entry e;
  e.name = name;
  e.data.assign(packed.begin(), packed.end());
  e.method = 0x33;
  e.unpSize = int64_t(want.size());
  e.fileCrc = crcChecksum(want.data(), want.size());
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const bool endless = argc == 4 && std::strcmp(argv[1], "endless") == 0;
  if (!endless && !(argc == 3 && std::strcmp(argv[1], "twenty") == 0)) {
    std::fprintf(stderr, "usage: vm_work_archives endless <file> <count> | twenty <file>\n");
    return 2;
  }
  Builder b;
  b.start();
  if (endless) {
    const std::vector<uint8_t> program = endlessProgram();
    for (int i = 0, n = std::atoi(argv[3]); i < n; i++) {
      LzStreamWriter s;
      s.tables(TableSet());
      record(s, &program);
      s.literal('x');
      s.endFile(false);
      // A program stopped by its budget leaves the block as it was.
      b.file(packedEntry("f" + std::to_string(i), s, s.expected));
    }
  } else {
    const std::vector<uint8_t> program = spinningProgram(4000000);
    LzStreamWriter s;
    s.tables(TableSet());
    for (int i = 0; i < 20; i++) {
      record(s, i == 0 ? &program : nullptr);
      s.literal(uint8_t('a' + i));
    }
    s.endFile(false);
    std::vector<uint8_t> want = s.expected;
    for (uint8_t& c : want) c++;
    b.file(packedEntry("twenty", s, want));
  }
  b.end();
  b.write(argv[2]);
  return 0;
}
