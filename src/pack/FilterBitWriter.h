// Most-significant-bit-first writer for the bit fields of filter records and filter programs,
// the mirror of the decoder's BitReader, with the compact number format of the filter VM.
// Header-only: the record builder, the program generator and the tests' VM assembler share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FilterBitWriter {
 public:
  // The low n bits of value, n 0..32, highest first.
  void putBits(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) putBit((value >> i) & 1);
  }

  void putByte(uint8_t b) { putBits(b, 8); }

  // The shortest form of the number format: 0..15 in 6 bits, 16..255 in 10, -256..-1 in 14,
  // 16-bit values in 18 and everything else in 34.
  void putNumber(uint32_t v) {
    if (v < 16) {
      putBits(0, 2);
      putBits(v, 4);
    } else if (v < 256) {
      putBits(1, 2);
      putBits(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      putBits(1, 2);
      putBits(0, 4);
      putBits(v & 0xFF, 8);
    } else if (v < 0x10000) {
      putBits(2, 2);
      putBits(v, 16);
    } else {
      putBits(3, 2);
      putBits(v >> 16, 16);
      putBits(v & 0xFFFF, 16);
    }
  }

  size_t bitCount() const { return bits_; }

  // The bytes written so far; a partial last byte is padded with zero bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void putBit(uint32_t bit) {
    if ((bits_ & 7) == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80u >> (bits_ & 7));
    bits_++;
  }

  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};
