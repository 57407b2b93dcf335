#include "pack/HeaderBuilder.h"

#include <algorithm>
#include <cstring>

#include "crypto/Crc32.h"

namespace {

void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& out, uint32_t v) {
  put8(out, v);
  put8(out, v >> 8);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v);
  put16(out, v >> 16);
}

// The 7 base bytes with CRC and size left as zero; sealHeader fills them in.
void putBase(std::vector<uint8_t>& out, uint8_t type, uint16_t flags) {
  put16(out, 0);
  put8(out, type);
  put16(out, flags);
  put16(out, 0);
}

bool isPlainAscii(const std::u16string& s) {
  for (char16_t c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

uint16_t headerCrc(const uint8_t* header, size_t size) {
  if (size < 3) return 0;
  return static_cast<uint16_t>(~crcUpdate(CrcStart, header + 2, size - 2));
}

void sealHeader(std::vector<uint8_t>& header) {
  const size_t size = header.size();
  header[5] = static_cast<uint8_t>(size);
  header[6] = static_cast<uint8_t>(size >> 8);
  const uint16_t crc = headerCrc(header.data(), size);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
}

std::vector<uint8_t> buildMainHeader(uint16_t flags) {
  std::vector<uint8_t> h;
  putBase(h, MainHeadType, flags);
  put16(h, 0);  // reserved1
  put32(h, 0);  // reserved2
  // The encryption version tells the reader which key derivation variant to use: 36 and up
  // hash long passwords without the older variant's damage.
  if (flags & MainHasEncryptVersion) put8(h, 36);
  sealHeader(h);
  return h;
}

std::vector<uint8_t> buildEndHeader(uint16_t flags, uint32_t dataCrc, uint16_t volumeNumber) {
  std::vector<uint8_t> h;
  putBase(h, EndArcHeadType, flags);
  if (flags & EndHasDataCrc) put32(h, dataCrc);
  if (flags & EndHasVolumeNumber) put16(h, volumeNumber);
  sealHeader(h);
  return h;
}

std::vector<uint8_t> encodeExtendedTimes(const EntryTime times[4]) {
  std::vector<uint8_t> body;
  uint16_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const EntryTime& t = times[i];
    if (!t.present) continue;
    const uint32_t rem = t.remainder & 0xFFFFFF;
    // Only as many high bytes of the 24-bit remainder as are not zero from below.
    int n = 3;
    while (n > 0 && ((rem >> ((3 - n) * 8)) & 0xFF) == 0) --n;
    uint32_t group = 8 | (t.extraSecond ? 4 : 0) | static_cast<uint32_t>(n);
    word |= static_cast<uint16_t>(group << ((3 - i) * 4));
    if (i >= 1) put32(body, t.dosTime);
    for (int j = 0; j < n; ++j) put8(body, rem >> ((j + 3 - n) * 8));
  }
  std::vector<uint8_t> out;
  // An mtime without extra second and remainder is fully told by fileTime.
  if (word == 0 || word == 0x8000) return out;
  put16(out, word);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> encodeUnicodeName(const std::string& narrow, const std::u16string& wide) {
  std::vector<uint8_t> out(narrow.begin(), narrow.end());
  out.push_back(0);
  // The high byte shared by most units makes their one-byte form possible.
  size_t counts[256] = {};
  for (char16_t c : wide)
    if (c >> 8) ++counts[c >> 8];
  const uint8_t highByte = static_cast<uint8_t>(std::max_element(counts, counts + 256) - counts);
  out.push_back(highByte);

  size_t flagPos = 0;
  int flagBits = 0;
  auto addOp = [&](uint8_t op) {
    if (flagBits == 0) {
      flagPos = out.size();
      out.push_back(0);
      flagBits = 8;
    }
    flagBits -= 2;
    out[flagPos] |= static_cast<uint8_t>(op << flagBits);
  };

  const size_t n = wide.size();
  size_t d = 0;
  while (d < n) {
    // A run of units equal to the narrow bytes at the same positions is copied from there.
    size_t run = 0;
    while (d + run < n && d + run < narrow.size() && run < 129 &&
           wide[d + run] == static_cast<uint8_t>(narrow[d + run]) && wide[d + run] < 0x80)
      ++run;
    if (run >= 2) {
      addOp(3);
      out.push_back(static_cast<uint8_t>(run - 2));
      d += run;
      continue;
    }
    const char16_t c = wide[d];
    if ((c >> 8) == 0) {
      addOp(0);
      out.push_back(static_cast<uint8_t>(c));
    } else if ((c >> 8) == highByte) {
      addOp(1);
      out.push_back(static_cast<uint8_t>(c));
    } else {
      addOp(2);
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    ++d;
  }
  return out;
}

bool buildFileHeader(const EntryRecord& e, std::vector<uint8_t>& h) {
  h.clear();
  std::vector<uint8_t> nameField;
  uint16_t flags = static_cast<uint16_t>(e.flags | FlagHasDataSize);
  if (e.name.size() > MaxStoredNameLength || e.nameW.size() > MaxStoredNameLength) return false;
  if (e.headType == FileHeadType && !e.nameW.empty() && !isPlainAscii(e.nameW)) {
    nameField = encodeUnicodeName(e.name, e.nameW);
    flags |= FileUnicodeName;
  } else {
    nameField.assign(e.name.begin(), e.name.end());
  }
  if (nameField.size() > 4095) return false;
  const bool large = e.forceLargeSizes || (e.packSize >> 32) || (e.unpSize >> 32);
  if (large) flags |= FileLargeSizes;
  if (e.hasSalt) flags |= FileHasSalt;
  // Sub-blocks carry no times: the reader would take them for in-header sub-block data.
  std::vector<uint8_t> times;
  if (e.headType == FileHeadType) times = encodeExtendedTimes(e.times);
  if (!times.empty()) flags |= FileExtendedTimes;

  putBase(h, e.headType, flags);
  put32(h, static_cast<uint32_t>(e.packSize));
  put32(h, static_cast<uint32_t>(e.unpSize));
  put8(h, e.hostOs);
  put32(h, e.fileCrc);
  put32(h, e.times[0].dosTime);
  put8(h, e.unpVer);
  put8(h, e.method);
  put16(h, static_cast<uint32_t>(nameField.size()));
  put32(h, e.fileAttr);
  if (large) {
    put32(h, static_cast<uint32_t>(e.packSize >> 32));
    put32(h, static_cast<uint32_t>(e.unpSize >> 32));
  }
  h.insert(h.end(), nameField.begin(), nameField.end());
  if (e.hasSalt) h.insert(h.end(), e.salt, e.salt + 8);
  h.insert(h.end(), times.begin(), times.end());
  if (h.size() > 0xFFFF) return false;
  sealHeader(h);
  return true;
}
