// Canonical Huffman decoding table, built from code lengths 0..15.
//
// Decoding follows the limit search (limit[L] is the exclusive bound of all codes of length <= L
// in the 16-bit left-aligned code space); a direct lookup of the first 8..12 bits answers
// every code that is no longer than that in one step and gives exactly what the search gives.
#pragma once

#include <cstdint>

#include "unpack/BitReader.h"
#include "unpack/LzFormat.h"

class HuffmanTable {
 public:
  static constexpr uint32_t kMaxSymbols = 299;
  // Direct lookup widths: wide for the main table, narrower for the small alphabets, whose codes
  // are short and whose tables are rebuilt with every block.
  static constexpr uint32_t kQuickBits = 12;
  static constexpr uint32_t quickBitsFor(uint32_t symbolCount) {
    return symbolCount > 64 ? 12 : symbolCount > 20 ? 10 : 8;
  }

  // Fills the table from n code lengths (only the low 4 bits of each are used). Over- and
  // under-subscribed length sets are accepted; decoding stays within bounds regardless.
  void build(const uint8_t* lengths, uint32_t n);

  // Zeroes everything: every decode then gives symbol 0 and consumes 15 bits. The direct
  // lookup keeps its width, so a table always built from the same number of lengths may be
  // read with that width as a constant (lookupFixed).
  void clear();

  uint32_t decode(BitReader& in) const {
    uint32_t w = in.peek16() & 0xFFFE;
    uint16_t q = quick[w >> quickShift];
    if (q != 0) {
      in.skip(q >> 9);
      return q & 0x1FF;
    }
    return decodeSlow(in, w);
  }

  // Decodes from w, the next 16 bits of the input (left-aligned), and sets the code length;
  // for a table whose direct lookup is Bits wide (quickBitsFor its symbol count), so that the
  // width is a constant rather than a load.
  template <uint32_t Bits>
  uint32_t lookupFixed(uint32_t w, uint32_t& length) const {
    w &= 0xFFFE;
    uint16_t q = quick[w >> (16 - Bits)];
    if (q != 0) {
      length = q >> 9;
      return q & 0x1FF;
    }
    length = lengthOf(w);
    return symbolOf(w, length);
  }

  // Direct entry for the first quickBits bits: symbol | length << 9, or 0 for the search.
  uint16_t quickEntry(uint32_t prefix) const { return quick[prefix]; }

  // The limit search alone, for a 16-bit window whose lowest bit is already cleared.
  uint32_t lengthOf(uint32_t w) const;
  uint32_t symbolOf(uint32_t w, uint32_t length) const;

  // True when the lengths did not over-subscribe the code space (complete or incomplete codes).
  // Then every direct entry of a code of length L is one of 2^(width - L) equal entries of an
  // aligned block, and every prefix outside such blocks has entry 0.
  bool fitsCodeSpace() const { return fitsCodeSpace_; }

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};
  uint32_t firstIndex[16] = {};
  uint32_t symbols[kMaxSymbols] = {};

 private:
  uint32_t decodeSlow(BitReader& in, uint32_t w) const;

  // symbol | length << 9; 0 means "take the search" (a code of length 0 does not exist, so a
  // valid entry is never 0). Indexed by the first 16 - quickShift bits; a cleared table has
  // width 0, one entry that always takes the search.
  uint32_t quickShift = 16;
  bool fitsCodeSpace_ = true;
  uint16_t quick[1u << kQuickBits] = {};
};

// The main table's direct lookup for the decoder's fast path: an entry answers the first kBits
// bits of the input with one symbol, or with two literals when both codes fit in them.
//   literal:     length | kLiteral | byte << 8
//   pair:        both lengths | kLiteral | kPair | first << 8 | second << 16
//   long match:  length | match length << 7 | symbol << 16 | extra length bits left << 25
//                (when the code and its extra bits fit in kBits, the extra bits are taken
//                already: they count in the length and none are left)
//   symbol:      length | symbol << 16    (256..270)
//   0:           the code is longer than kBits; take the limit search
// The length sits in the low bits so that the bits can be dropped without a mask; every entry
// below SymLongMatch << 16 that is no literal is its symbol << 16 and its length.
struct LiteralPairTable {
  static constexpr uint32_t kBits = HuffmanTable::quickBitsFor(299);
  static constexpr uint32_t kLengthMask = 0x1F;
  static constexpr uint32_t kPair = 0x20;
  static constexpr uint32_t kLiteral = 0x40;
  static constexpr uint32_t kMatchLengthShift = 7;
  static constexpr uint32_t kMatchLengthMask = 0x1FF;
  static constexpr uint32_t kExtraBitsShift = 25;

  // The entry of a symbol decoded some other way, with `used` bits; no extra bits taken.
  static uint32_t symbolEntry(uint32_t symbol, uint32_t used) {
    uint32_t e = used | symbol << 16;
    if (symbol >= SymLongMatch) {
      uint32_t k = symbol - SymLongMatch;
      e |= (kLzSlots.lengthBase[k] + LongMatchMinLength) << kMatchLengthShift |
           uint32_t(kLzSlots.lengthBits[k]) << kExtraBitsShift;
    }
    return e;
  }

  // From a main table built from 299 lengths (or cleared).
  void build(const HuffmanTable& main);
  void clear();

  uint32_t entries[1u << kBits] = {};

 private:
  // Entry by entry from the direct lookup, for length sets that over-subscribe the code space.
  void buildByPrefix(const HuffmanTable& main);
};

// A slot table's direct lookup for the fast path, with the slot already turned into its value
// (a distance, a match length): code length | extra bits left << 4 | value << 9, or 0 for the
// limit search. The extra bits of the slots below foldBelow are taken already where they fit in
// kBits with the code. For the distance table, foldBelow is FirstLowCodedSlot: the slots from
// there on are exactly those with 4 or more extra bits.
struct SlotValueTable {
  static constexpr uint32_t kBits = HuffmanTable::quickBitsFor(DistanceSymbols);
  static_assert(kBits == HuffmanTable::quickBitsFor(RepeatLengthSymbols),
                "one width for both tables");
  static constexpr uint32_t kLengthMask = 0xF;
  static constexpr uint32_t kExtraBitsShift = 4;
  static constexpr uint32_t kExtraBitsMask = 0x1F;
  static constexpr uint32_t kValueShift = 9;

  static uint32_t entry(uint32_t value, uint32_t extraBits, uint32_t used) {
    return used | extraBits << kExtraBitsShift | value << kValueShift;
  }

  // From a table built from the slot tables' symbol count (or cleared); slot k stands for
  // base[k] + addend followed by bits[k] extra bits.
  void build(const HuffmanTable& table, const uint32_t* base, const uint8_t* bits, uint32_t addend,
             uint32_t foldBelow);
  void clear();

  uint32_t entries[1u << kBits] = {};

 private:
  void buildByPrefix(const HuffmanTable& table, const uint32_t* base, const uint8_t* bits,
                     uint32_t addend, uint32_t foldBelow);
};

// The spelling the other parts of the decoder use.
inline void buildTable(HuffmanTable& table, const uint8_t* lengths, uint32_t n) {
  table.build(lengths, n);
}
inline uint32_t decodeSymbol(const HuffmanTable& table, BitReader& in) { return table.decode(in); }
