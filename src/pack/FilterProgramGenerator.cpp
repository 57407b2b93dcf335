// Solving for the free bits of a standard filter program.
//
// The syndrome of a program is 40 bits: the CRC-32 XOR the target (32 bits) and the XOR of all
// its bytes (8 bits: zero exactly when byte 0 is the check byte of the others). Both parts are
// affine in the bits of the program, so flipping one free bit changes the syndrome by a fixed
// column. Gaussian elimination over those columns finds free bits that cancel the syndrome of
// the program with its free bytes cleared.
#include "pack/FilterProgramGenerator.h"

#include "crypto/Crc32.h"
#include "pack/FilterBitWriter.h"

namespace {

uint64_t syndrome(const std::vector<uint8_t>& bytes, uint32_t targetCrc) {
  uint32_t crc = ~crcUpdate(CrcStart, bytes.data(), bytes.size()) ^ targetCrc;
  uint8_t parity = 0;
  for (uint8_t b : bytes) parity ^= b;
  return uint64_t(crc) | (uint64_t(parity) << 32);
}

}  // namespace

bool solveProgramBytes(std::vector<uint8_t>& bytes, const std::vector<size_t>& freeBytes,
                       uint32_t targetCrc) {
  const size_t unknowns = freeBytes.size() * 8;
  if (unknowns > 64 || unknowns < 40) return false;
  for (size_t p : freeBytes)
    if (p >= bytes.size()) return false;

  for (size_t p : freeBytes) bytes[p] = 0;
  const uint64_t base = syndrome(bytes, targetCrc);

  // Basis of reduced columns, each with the set of free bits that makes it up.
  uint64_t basis[40] = {};
  uint64_t makeUp[40] = {};
  for (size_t j = 0; j < unknowns; j++) {
    uint8_t& b = bytes[freeBytes[j / 8]];
    b = uint8_t(1u << (j % 8));
    uint64_t column = syndrome(bytes, targetCrc) ^ base;
    b = 0;
    uint64_t combination = uint64_t(1) << j;
    for (int bit = 39; bit >= 0; bit--) {
      if (!((column >> bit) & 1)) continue;
      if (basis[bit]) {
        column ^= basis[bit];
        combination ^= makeUp[bit];
      } else {
        basis[bit] = column;
        makeUp[bit] = combination;
        break;
      }
    }
  }

  uint64_t rest = base;
  uint64_t solution = 0;
  for (int bit = 39; bit >= 0; bit--) {
    if (!((rest >> bit) & 1)) continue;
    if (!basis[bit]) return false;
    rest ^= basis[bit];
    solution ^= makeUp[bit];
  }
  for (size_t j = 0; j < unknowns; j++)
    if ((solution >> j) & 1) bytes[freeBytes[j / 8]] |= uint8_t(1u << (j % 8));
  return syndrome(bytes, targetCrc) == 0;
}

const std::vector<uint8_t>& standardFilterProgram(StandardFilterType type) {
  static std::vector<uint8_t> programs[8];
  static const std::vector<uint8_t> none;
  if (type == StandardNone || type > StandardCaseRestore) return none;
  std::vector<uint8_t>& program = programs[type];
  if (!program.empty()) return program;

  for (const StandardFilterSignature& s : kStandardFilterSignatures) {
    if (s.type != type) continue;
    // Byte 0 is the check byte; then no static data and a return, so that a reader that did
    // not recognise the signature would leave the block alone. The rest is padding, the last
    // five bytes are free for the solver.
    FilterBitWriter code;
    code.putByte(0);
    code.putBits(0, 1);
    code.putBits(VmRet + 24u, 6);
    std::vector<uint8_t> bytes = code.bytes();
    bytes.resize(s.length, 0);
    std::vector<size_t> freeBytes = {0};
    for (size_t i = s.length - 5; i < s.length; i++) freeBytes.push_back(i);
    if (solveProgramBytes(bytes, freeBytes, s.crc)) program = bytes;
    break;
  }
  return program;
}
