// Most-significant-bit-first reader over a fixed 32 KiB buffer. Three separate instances exist:
// the LZ input of the Unpacker, one per filter record, and the VM's reader of program code.
//
// There are no bounds checks per call: every consumer keeps its own margin before it reads. The
// buffer carries a zeroed tail behind its 32 KiB so that a peek a few bytes past the last valid
// byte (possible only on corrupt input, before the consumer's next margin check stops it) reads
// zeros instead of foreign memory.
#pragma once

#include <cstdint>
#include <cstring>

class BitReader {
 public:
  static constexpr int32_t kBufferSize = 32768;
  // Room for the widest over-read between two margin checks: a long match reads at most
  // eight bytes, a filter record's numbers about fifty.
  static constexpr int32_t kTailSize = 128;

  BitReader() : BitReader(kBufferSize) {}
  // A buffer of `capacity` bytes (at least kBufferSize) for a reader that refills it itself.
  explicit BitReader(int32_t capacity);
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // Leaves the buffer contents alone.
  void reset() {
    bytePos = 0;
    bitPos = 0;
  }

  // Copies min(count, 32768) bytes to the start of the buffer and resets the position.
  void fill(const uint8_t* data, int32_t count);

  // The 16 bits that begin at bit bitPos of buffer[bytePos]; consumes nothing. (One 32-bit
  // load: the fourth byte is never part of the result, and the tail keeps it inside.)
  uint32_t peek16() const { return (load32BigEndian(buffer + bytePos) << bitPos) >> 16; }

  static uint32_t load32BigEndian(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
  static uint64_t load64BigEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }

  // n is 0..16.
  void skip(uint32_t n) {
    bitPos += int32_t(n);
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }

  // An n-bit field, n 1..16.
  uint32_t readBits(uint32_t n) {
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }

  uint32_t readByte() { return readBits(8); }

  void alignToByte() { skip((8 - bitPos) & 7); }

  int32_t capacity() const { return capacity_; }

  uint8_t* buffer;
  int32_t bytePos = 0;
  int32_t bitPos = 0;

 private:
  int32_t capacity_;
};
