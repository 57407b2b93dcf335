#include "unpack/HuffmanTable.h"

#include <cstring>

void HuffmanTable::clear() {
  symbolCount = 0;
  fitsCodeSpace_ = true;
  std::memset(limit, 0, sizeof limit);
  std::memset(firstIndex, 0, sizeof firstIndex);
  std::memset(symbols, 0, sizeof symbols);
  // Entries of the last build's width (the rest are zero already); the width stays.
  std::memset(quick, 0, sizeof quick[0] << (16 - quickShift));
}

void HuffmanTable::build(const uint8_t* lengths, uint32_t n) {
  if (n > kMaxSymbols) n = kMaxSymbols;
  std::memset(symbols, 0, n * sizeof symbols[0]);

  // The alphabets of a small file leave most lengths 0: eight of them are passed over at once.
  uint32_t count[16] = {};
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t group;
    std::memcpy(&group, lengths + i, 8);
    if ((group & 0x0F0F0F0F0F0F0F0Full) == 0) continue;
    for (uint32_t j = i; j < i + 8; j++) count[lengths[j] & 15]++;
  }
  for (; i < n; i++) count[lengths[i] & 15]++;
  count[0] = 0;

  uint32_t codes = 0;
  limit[0] = 0;
  firstIndex[0] = 0;
  for (uint32_t len = 1; len < 16; len++) {
    codes = 2 * (codes + count[len]);
    // The shift can carry codes past 32 bits only for absurd length sets; the cap hides that.
    uint64_t bound = uint64_t(codes) << (15 - len);
    limit[len] = bound > 0xFFFF ? 0xFFFF : uint32_t(bound);
    firstIndex[len] = firstIndex[len - 1] + count[len - 1];
  }
  // After the last length, codes is the code space taken in units of 2^-16 (at most 299 << 15).
  fitsCodeSpace_ = codes <= 0x10000;

  uint32_t next[16];
  std::memcpy(next, firstIndex, sizeof next);
  i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t group;
    std::memcpy(&group, lengths + i, 8);
    if (group == 0) continue;
    for (uint32_t j = i; j < i + 8; j++)
      if (lengths[j] != 0) symbols[next[lengths[j] & 15]++] = j;
  }
  for (; i < n; i++)
    if (lengths[i] != 0) symbols[next[lengths[i] & 15]++] = i;
  symbolCount = n;

  // Quick table: a prefix of quickBits bits answers directly when the smallest and the largest
  // 16-bit window with that prefix take the same code length L <= quickBits, i.e. when the
  // prefix's whole range lies in [limit[L - 1], limit[L]). The symbol index then depends only on
  // the first L bits, because limit[L - 1] is a multiple of 2^(16 - L) there (a capped limit of
  // 0xFFFF is never below a window). Filled length by length, each in one pass.
  const uint32_t quickBits = quickBitsFor(n);
  const uint32_t rest = 16 - quickBits;
  const uint32_t prefixes = 1u << quickBits;
  quickShift = rest;
  // The lengths 1..quickBits fill their ranges one after the other from prefix 0 on; when the
  // code space is not over-subscribed they end at limit[quickBits] (all prefixes for a code
  // complete by then, whose limits are capped), and only the rest needs clearing.
  uint32_t filled = 0;
  if (fitsCodeSpace_) filled = limit[quickBits] == 0xFFFF ? prefixes : limit[quickBits] >> rest;
  std::memset(quick + filled, 0, sizeof quick[0] * (prefixes - filled));
  for (uint32_t len = 1; len <= quickBits; len++) {
    uint32_t lower = limit[len - 1];
    uint32_t upper = limit[len];
    // Prefixes p whose smallest window p << rest is at least `lower` and whose largest window
    // (the rest all ones but the ignored lowest bit) is below `upper`.
    uint32_t first = (lower + (1u << rest) - 1) >> rest;
    int64_t bound = int64_t(upper) + 2 - (int64_t(1) << rest);
    if (bound <= 0) continue;
    uint32_t end = uint32_t((bound + (int64_t(1) << rest) - 1) >> rest);
    if (end > prefixes) end = prefixes;
    // Each code of this length covers `step` prefixes; `first` is aligned to it because
    // lower is a multiple of 2^(16 - len) whenever any prefix qualifies.
    // The codes follow one another, so their symbols are those from firstIndex[len] on.
    const uint32_t step = 1u << (quickBits - len);
    uint32_t k = firstIndex[len];
    uint32_t p = first;
    if (step >= 8) {
      // Eight entries per store while whole blocks remain.
      for (; p + step <= end; p += step, k++) {
        uint64_t entry = symbols[k < symbolCount ? k : 0] | (len << 9);
        entry *= 0x0001000100010001ull;
        const uint64_t wide[2] = {entry, entry};
        for (uint32_t q = p; q < p + step; q += 8) std::memcpy(quick + q, wide, 16);
      }
    } else if (step == 4) {
      for (; p + 4 <= end; p += 4, k++) {
        uint64_t entry = symbols[k < symbolCount ? k : 0] | (len << 9);
        entry *= 0x0001000100010001ull;
        std::memcpy(quick + p, &entry, 8);
      }
    }
    for (; p < end; p += step, k++) {
      uint16_t entry = uint16_t(symbols[k < symbolCount ? k : 0] | (len << 9));
      uint32_t stop = p + step < end ? p + step : end;
      for (uint32_t q = p; q < stop; q++) quick[q] = entry;
    }
  }
}

uint32_t HuffmanTable::lengthOf(uint32_t w) const {
  // Fixed binary search over limit[1..14]; 15 when no limit exceeds w.
  uint32_t len;
  if (w < limit[8]) {
    if (w < limit[4]) {
      if (w < limit[2])
        len = w < limit[1] ? 1 : 2;
      else
        len = w < limit[3] ? 3 : 4;
    } else {
      if (w < limit[6])
        len = w < limit[5] ? 5 : 6;
      else
        len = w < limit[7] ? 7 : 8;
    }
  } else {
    if (w < limit[12]) {
      if (w < limit[10])
        len = w < limit[9] ? 9 : 10;
      else
        len = w < limit[11] ? 11 : 12;
    } else {
      if (w < limit[14])
        len = w < limit[13] ? 13 : 14;
      else
        len = 15;
    }
  }
  return len;
}

uint32_t HuffmanTable::symbolOf(uint32_t w, uint32_t len) const {
  uint32_t k = firstIndex[len] + ((w - limit[len - 1]) >> (16 - len));
  if (k >= symbolCount) k = 0;
  return symbols[k];
}

uint32_t HuffmanTable::decodeSlow(BitReader& in, uint32_t w) const {
  uint32_t len = lengthOf(w);
  in.skip(len);
  return symbolOf(w, len);
}

void LiteralPairTable::clear() { std::memset(entries, 0, sizeof entries); }

namespace {

inline void fillEntries(uint32_t* out, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; i++) out[i] = value;
}

}  // namespace

// Code by code: a direct entry of length L stands for the aligned block of 2^(kBits - L)
// prefixes that begin with its code, so each block is filled in one go. A literal's block is
// its single entry plus, for each value r of the bits behind the code, what a second literal
// there adds (its length, kPair and its byte; nothing when none fits). That addition depends
// on the number of bits behind the code only, so it is worked out once for each such number
// and added to the whole block. The same entries as buildByPrefix.
void LiteralPairTable::build(const HuffmanTable& main) {
  if (!main.fitsCodeSpace()) {
    buildByPrefix(main);
    return;
  }
  constexpr uint32_t kSize = 1u << kBits;
  uint32_t seconds[kSize / 2];
  uint32_t secondsRest = kBits;  // the bits behind the code that `seconds` is for; none yet
  for (uint32_t p = 0; p < kSize;) {
    uint32_t first = main.quickEntry(p);
    if (first == 0) {
      entries[p++] = 0;
      continue;
    }
    uint32_t symbol = first & 0x1FF;
    uint32_t len1 = first >> 9;
    uint32_t rest = kBits - len1;  // bits behind the code
    uint32_t size = 1u << rest;
    uint32_t* out = entries + p;
    if (symbol >= SymLongMatch) {
      uint32_t k = symbol - SymLongMatch;
      uint32_t extra = kLzSlots.lengthBits[k];
      if (extra <= rest) {
        uint32_t each = 1u << (rest - extra);
        uint32_t entry = (len1 + extra) |
                         (kLzSlots.lengthBase[k] + LongMatchMinLength) << kMatchLengthShift |
                         symbol << 16;
        for (uint32_t v = 0; v < 1u << extra; v++)
          fillEntries(out + v * each, each, entry + (v << kMatchLengthShift));
      } else {
        fillEntries(out, size, symbolEntry(symbol, len1));
      }
    } else if (symbol >= 256) {
      fillEntries(out, size, len1 | symbol << 16);
    } else {
      if (rest != secondsRest) {
        for (uint32_t r = 0; r < size; r++) {
          uint32_t second = main.quickEntry(r << len1);
          uint32_t len2 = second >> 9;
          seconds[r] = second != 0 && (second & 0x1FF) < 256 && len2 <= rest
                           ? len2 | kPair | (second & 0xFF) << 16
                           : 0;
        }
        secondsRest = rest;
      }
      // The fields do not overlap (the two lengths add up to at most kBits): adding is OR-ing.
      const uint32_t single = len1 | kLiteral | symbol << 8;
      for (uint32_t r = 0; r < size; r++) out[r] = seconds[r] + single;
    }
    p += size;
  }
}

void LiteralPairTable::buildByPrefix(const HuffmanTable& main) {
  constexpr uint32_t kMask = (1u << kBits) - 1;
  for (uint32_t p = 0; p <= kMask; p++) {
    uint32_t first = main.quickEntry(p);
    uint32_t symbol = first & 0x1FF;
    uint32_t len1 = first >> 9;
    uint32_t entry = 0;
    if (first == 0) {
      entry = 0;
    } else if (symbol >= SymLongMatch) {
      entry = symbolEntry(symbol, len1);
      uint32_t k = symbol - SymLongMatch;
      uint32_t extra = kLzSlots.lengthBits[k];
      if (len1 + extra <= kBits) {
        uint32_t value = (p >> (kBits - len1 - extra)) & ((1u << extra) - 1);
        entry = (len1 + extra) |
                (kLzSlots.lengthBase[k] + LongMatchMinLength + value) << kMatchLengthShift |
                symbol << 16;
      }
    } else if (symbol >= 256) {
      entry = len1 | symbol << 16;
    } else {
      entry = len1 | kLiteral | symbol << 8;
      // A second code is known when the bits behind the first one give a direct entry that
      // is no longer than they are: its symbol depends on its own bits only.
      if (len1 < kBits) {
        uint32_t second = main.quickEntry((p << len1) & kMask);
        uint32_t len2 = second >> 9;
        if (second != 0 && (second & 0x1FF) < 256 && len1 + len2 <= kBits)
          entry = (len1 + len2) | kLiteral | kPair | symbol << 8 | (second & 0xFF) << 16;
      }
    }
    entries[p] = entry;
  }
}

void SlotValueTable::clear() { std::memset(entries, 0, sizeof entries); }

void SlotValueTable::build(const HuffmanTable& table, const uint32_t* base, const uint8_t* bits,
                           uint32_t addend, uint32_t foldBelow) {
  if (!table.fitsCodeSpace()) {
    buildByPrefix(table, base, bits, addend, foldBelow);
    return;
  }
  // Code by code, as in LiteralPairTable::build.
  constexpr uint32_t kSize = 1u << kBits;
  for (uint32_t p = 0; p < kSize;) {
    uint32_t q = table.quickEntry(p);
    if (q == 0) {
      entries[p++] = 0;
      continue;
    }
    uint32_t slot = q & 0x1FF;
    uint32_t len = q >> 9;
    uint32_t rest = kBits - len;
    uint32_t size = 1u << rest;
    uint32_t extra = bits[slot];
    uint32_t value = base[slot] + addend;
    uint32_t* out = entries + p;
    if (slot < foldBelow && extra <= rest) {
      uint32_t each = 1u << (rest - extra);
      for (uint32_t v = 0; v < 1u << extra; v++)
        fillEntries(out + v * each, each, entry(value + v, 0, len + extra));
    } else {
      fillEntries(out, size, entry(value, extra, len));
    }
    p += size;
  }
}

void SlotValueTable::buildByPrefix(const HuffmanTable& table, const uint32_t* base,
                                   const uint8_t* bits, uint32_t addend, uint32_t foldBelow) {
  constexpr uint32_t kMask = (1u << kBits) - 1;
  for (uint32_t p = 0; p <= kMask; p++) {
    uint32_t q = table.quickEntry(p);
    if (q == 0) {
      entries[p] = 0;
      continue;
    }
    uint32_t slot = q & 0x1FF;
    uint32_t len = q >> 9;
    uint32_t extra = bits[slot];
    uint32_t value = base[slot] + addend;
    if (slot < foldBelow && len + extra <= kBits) {
      entries[p] =
          entry(value + ((p >> (kBits - len - extra)) & ((1u << extra) - 1)), 0, len + extra);
    } else {
      entries[p] = entry(value, extra, len);
    }
  }
}
