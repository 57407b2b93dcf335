// The built-in transforms of the seven standard filters. They run on the filter memory with
// the registers as loaded for the run (R4 = block length, R6 = file offset, R0/R1 parameters).
//
// Every loop is bounded by the block size, whatever the registers hold: parameters come from
// the archive, and a channel count or image width near 2^32 must neither spin nor address
// outside the memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unpack/AudioPredictor.h"
#include "unpack/FilterVm.h"
#include "unpack/LittleEndian.h"

namespace {

// Blocks of this size or more are left alone by the filters that write behind the block.
constexpr uint32_t kHalfBlockLimit = 0x1E000;

#if defined(__SSE2__)
// Bit k set where src[k] (k < 64) is E8, or E8 or E9 with opcodeMask 0xFE; with kCopy the
// 64 bytes are copied to dst on the way, from the same loads.
template <bool kCopy>
inline uint64_t callOpcodeBits(uint8_t* dst, const uint8_t* src, uint8_t opcodeMask) {
  const __m128i mask = _mm_set1_epi8(char(opcodeMask));
  const __m128i call = _mm_set1_epi8(char(0xE8));
  uint64_t bits = 0;
  for (uint32_t k = 0; k < 64; k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    if (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), v);
    uint32_t hits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), call)));
    bits |= uint64_t(hits) << k;
  }
  return bits;
}
#else
// Position of the first byte in m[from, end) that is E8, or E8 or E9 with opcodeMask 0xFE;
// end if there is none. Eight bytes a step; the hit is found byte by byte.
uint32_t findCallOpcode(const uint8_t* m, uint32_t from, uint32_t end, uint8_t opcodeMask) {
  const uint64_t ones = 0x0101010101010101ull;
  for (; from < end && end - from >= 8; from += 8) {
    uint64_t v;
    std::memcpy(&v, m + from, 8);
    uint64_t x = (v & (ones * opcodeMask)) ^ (ones * 0xE8);  // zero bytes are hits
    if ((x - ones) & ~x & (ones * 0x80)) break;
  }
  for (; from < end; from++)
    if ((m[from] & opcodeMask) == 0xE8) return from;
  return end;
}
#endif

// Undoes the packer's change of the address behind an E8 (E9) at position at - 1 of the block.
inline void restoreAddress(uint8_t* to, const uint8_t* from, uint32_t at, uint32_t fileOffset) {
  constexpr int32_t kFileSize = 0x1000000;
  int32_t offset = int32_t(at + fileOffset);
  int32_t addr = int32_t(readLe32(from));
  if (addr < 0) {
    if (int32_t(uint32_t(addr) + uint32_t(offset)) >= 0)
      writeLe32(to, uint32_t(addr) + uint32_t(kFileSize));
  } else if (addr < kFileSize) {
    writeLe32(to, uint32_t(addr) - uint32_t(offset));
  }
}

#if defined(__SSE2__)
// The x86 transform of the block src[0..size) into m[0..size) (size 4 to below the block
// limit); with kCopy src is a block that is not in memory yet, which is copied in on the way
// (one pass instead of a copy and a scan), else src is m itself. Addresses are read from src:
// the bytes behind the last opcode handled are still the original ones either way, as the scan
// resumes behind the address.
template <bool kCopy>
void x86Transform(uint8_t* m, const uint8_t* src, uint32_t size, uint32_t fileOffset,
                  uint8_t opcodeMask) {
  const uint32_t end = size - 4;  // an opcode from here on has no room for its address
  uint32_t next = 0;              // the first position that may hold an opcode
  // A chunk's copy overwrites the part of an address of the chunk before that reached into it
  // (next is then at most 4 bytes into the chunk): that address is restored again.
  auto redoSpill = [&](uint32_t base) {
    if (kCopy && next > base) restoreAddress(m + next - 4, src + next - 4, next - 4, fileOffset);
  };
  uint32_t base = 0;
  for (; end - base >= 64; base += 64) {
    uint64_t hits = callOpcodeBits<kCopy>(m + base, src + base, opcodeMask);
    redoSpill(base);
    if (next > base) hits &= ~0ull << (next - base);
    while (hits) {
      uint32_t bit = uint32_t(__builtin_ctzll(hits));
      uint32_t at = base + bit + 1;
      restoreAddress(m + at, src + at, at, fileOffset);
      next = at + 4;
      hits &= ~(0x1Full << bit);  // the opcode and its address
    }
  }
  if (kCopy) {
    std::memcpy(m + base, src + base, size - base);
    redoSpill(base);
  }
  for (uint32_t i = base > next ? base : next; i < end;) {
    if ((src[i] & opcodeMask) != 0xE8) {
      i++;
      continue;
    }
    i++;
    restoreAddress(m + i, src + i, i, fileOffset);
    i += 4;
  }
}
#endif

void x86Filter(uint8_t* m, const uint8_t* src, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  const bool copy = src != m;
  if (size >= kVmBlockLimit || size < 4) {
    if (copy) std::memcpy(m, src, std::min(size, kVmMemorySize));
    return;
  }
  const uint8_t opcodeMask = jumpsToo ? 0xFE : 0xFF;
#if defined(__SSE2__)
  if (copy)
    x86Transform<true>(m, src, size, fileOffset, opcodeMask);
  else
    x86Transform<false>(m, src, size, fileOffset, opcodeMask);
#else
  // Without vector compares a whole copy first and a scan in place are quicker.
  if (copy) std::memcpy(m, src, size);
  const uint32_t end = size - 4;
  for (uint32_t i = 0;;) {
    i = findCallOpcode(m, i, end, opcodeMask);
    if (i >= end) break;
    i++;
    restoreAddress(m + i, m + i, i, fileOffset);
    i += 4;
  }
#endif
}

uint32_t bundleBits(const uint8_t* bundle, uint32_t pos, uint32_t count) {
  return (readLe32(bundle + pos / 8) >> (pos & 7)) & ((1u << count) - 1);
}

void setBundleBits(uint8_t* bundle, uint32_t value, uint32_t pos, uint32_t count) {
  uint8_t* p = bundle + pos / 8;
  uint32_t shift = pos & 7;
  uint32_t mask = ~(((1u << count) - 1) << shift);
  writeLe32(p, (readLe32(p) & mask) | (value << shift));
}

void ia64Filter(uint8_t* m, uint32_t size, uint32_t fileOffset) {
  if (size >= kVmBlockLimit || size < 21) return;
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  fileOffset >>= 4;
  for (uint32_t pos = 0; pos < size - 21; pos += 16, fileOffset++) {
    uint8_t* bundle = m + pos;
    int t = int(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t mask = kSlotMasks[t];
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(mask & (1u << slot))) continue;
      uint32_t start = 41 * slot + 5;
      if (bundleBits(bundle, start + 37, 4) != 5) continue;
      uint32_t v = bundleBits(bundle, start + 13, 20);
      setBundleBits(bundle, (v - fileOffset) & 0xFFFFF, start + 13, 20);
    }
  }
}

void deltaFilter(uint8_t* m, uint32_t size, uint32_t channels) {
  writeLe32(m + kVmGlobalAddress + kVmGlobalBlockPos, size);
  if (size >= kHalfBlockLimit) return;
  uint32_t src = 0;
  // Channels beyond the block size would write nothing.
  uint32_t usedChannels = channels < size ? channels : size;
  for (uint32_t ch = 0; ch < usedChannels; ch++) {
    uint8_t prev = 0;
    for (uint64_t d = uint64_t(size) + ch; d < 2ull * size; d += channels) {
      prev = uint8_t(prev - m[src++]);
      m[d] = prev;
    }
  }
}

void rgbFilter(uint8_t* m, uint32_t size, uint32_t r0, uint32_t r1) {
  writeLe32(m + kVmGlobalAddress + kVmGlobalBlockPos, size);
  int32_t width = int32_t(r0 - 3);
  int32_t posR = int32_t(r1);
  if (size >= kHalfBlockLimit || posR < 0) return;
  uint8_t* d = m + size;
  uint32_t k = 0;
  for (uint32_t ch = 0; ch < 3; ch++) {
    uint32_t prev = 0;
    for (uint32_t i = ch; i < size; i += 3) {
      int64_t u = int64_t(i) - width;
      uint32_t predicted = prev;
      // The upper neighbour must lie inside the memory; a width that points elsewhere predicts
      // from the left neighbour alone.
      if (u >= 3 && uint64_t(size) + uint64_t(u) < kVmMemoryAllocated) {
        int32_t upper = d[u];
        int32_t upperLeft = d[u - 3];
        int32_t left = int32_t(prev);
        int32_t p = left + upper - upperLeft;
        int32_t pa = std::abs(p - left);
        int32_t pb = std::abs(p - upper);
        int32_t pc = std::abs(p - upperLeft);
        if (pa <= pb && pa <= pc)
          predicted = uint32_t(left);
        else if (pb <= pc)
          predicted = uint32_t(upper);
        else
          predicted = uint32_t(upperLeft);
      }
      prev = (predicted - m[k++]) & 0xFF;
      d[i] = uint8_t(prev);
    }
  }
  for (int64_t i = posR; i < int64_t(size) - 2; i += 3) {
    uint8_t g = d[i + 1];
    d[i] = uint8_t(d[i] + g);
    d[i + 2] = uint8_t(d[i + 2] + g);
  }
}

void audioFilter(uint8_t* m, uint32_t size, uint32_t channels) {
  writeLe32(m + kVmGlobalAddress + kVmGlobalBlockPos, size);
  if (size >= kHalfBlockLimit) return;
  uint8_t* d = m + size;
  uint32_t k = 0;
  uint32_t usedChannels = channels < size ? channels : size;
  for (uint32_t ch = 0; ch < usedChannels; ch++) {
    AudioPredictor predictor;
    for (uint64_t i = ch; i < size; i += channels) {
      uint32_t predicted = predictor.predict();
      d[i] = uint8_t(predictor.learn(predicted, m[k++]));
    }
  }
}

void caseRestoreFilter(uint8_t* m, uint32_t size) {
  if (size >= kHalfBlockLimit) return;
  uint32_t src = 0;
  uint32_t dst = size;
  while (src < size) {
    uint8_t b = m[src++];
    if (b == 2) {
      b = m[src++];
      if (b != 2) b = uint8_t(b - 32);
    }
    m[dst++] = b;
  }
  writeLe32(m + kVmGlobalAddress + kVmGlobalBlockLength, dst - size);
  writeLe32(m + kVmGlobalAddress + kVmGlobalBlockPos, size);
}

}  // namespace

void runStandardFilter(uint32_t type, uint8_t* memory, const uint32_t* registers,
                       const uint8_t* block, uint32_t blockLength) {
  uint32_t size = registers[4];
  bool x86 = type == StandardX86Call || type == StandardX86CallJump;
  if (block && (!x86 || size != blockLength)) {
    std::memcpy(memory, block, std::min(blockLength, kVmMemorySize));
    block = nullptr;
  }
  switch (type) {
    case StandardX86Call:
    case StandardX86CallJump:
      x86Filter(memory, block ? block : memory, size, registers[6], type == StandardX86CallJump);
      break;
    case StandardIa64: ia64Filter(memory, size, registers[6]); break;
    case StandardDelta: deltaFilter(memory, size, registers[0]); break;
    case StandardRgb: rgbFilter(memory, size, registers[0], registers[1]); break;
    case StandardAudio: audioFilter(memory, size, registers[0]); break;
    case StandardCaseRestore: caseRestoreFilter(memory, size); break;
    default: break;
  }
}
