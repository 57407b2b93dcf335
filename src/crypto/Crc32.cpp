// CRC-32 register update: carry-less multiplication where the processor has it, else slicing
// by 16.
//
// The sixteen tables are built at compile time: table 0 is the byte-at-a-time table and table k
// advances a byte through k further zero bytes, so sixteen bytes fold into the register with
// sixteen independent lookups instead of a chain of dependent ones.
#include "crypto/Crc32.h"

#include "crypto/CpuFeatures.h"
#include "crypto/Crc32Internal.h"

namespace {

struct CrcTables {
  uint32_t t[16][256];
};

constexpr CrcTables buildCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables.t[0][i] = c;
  }
  for (int k = 1; k < 16; k++)
    for (int i = 0; i < 256; i++) {
      uint32_t prev = tables.t[k - 1][i];
      tables.t[k][i] = tables.t[0][prev & 0xFF] ^ (prev >> 8);
    }
  return tables;
}

constexpr CrcTables Tables = buildCrcTables();

inline uint32_t loadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ForceTablePath = false;

}  // namespace

void crcForceTablePath(bool force) { ForceTablePath = force; }

const uint32_t crcTable[256] = {
#define VOK_CRC_ROW(i) Tables.t[0][i], Tables.t[0][i + 1], Tables.t[0][i + 2], Tables.t[0][i + 3]
#define VOK_CRC_16(i) VOK_CRC_ROW(i), VOK_CRC_ROW(i + 4), VOK_CRC_ROW(i + 8), VOK_CRC_ROW(i + 12)
    VOK_CRC_16(0),   VOK_CRC_16(16),  VOK_CRC_16(32),  VOK_CRC_16(48),
    VOK_CRC_16(64),  VOK_CRC_16(80),  VOK_CRC_16(96),  VOK_CRC_16(112),
    VOK_CRC_16(128), VOK_CRC_16(144), VOK_CRC_16(160), VOK_CRC_16(176),
    VOK_CRC_16(192), VOK_CRC_16(208), VOK_CRC_16(224), VOK_CRC_16(240),
#undef VOK_CRC_16
#undef VOK_CRC_ROW
};

uint32_t crcUpdate(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = Tables.t;
  // Short runs (header checks, filter programs) stay on the tables; the folding path pays off
  // from a few hundred bytes.
  if (size >= 256 && !ForceTablePath && cpuFeatures().clmul) {
    size_t bulk = size & ~size_t(15);
    crc = crcUpdateClmul(crc, p, bulk);
    p += bulk;
    size -= bulk;
  }
  // Single bytes up to an 8-byte boundary keep the word loads aligned.
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  while (size >= 16) {
    uint32_t a = loadLe32(p) ^ crc;
    uint32_t b = loadLe32(p + 4);
    uint32_t c = loadLe32(p + 8);
    uint32_t d = loadLe32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    size -= 16;
  }
  while (size-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t crcChecksum(const void* data, size_t size) { return ~crcUpdate(CrcStart, data, size); }
