/*
 * Gathers header bytes from a file or from memory and hands them out in order as little-endian
 * numbers or raw bytes. fill and load append at the end and advance dataSize, while the getters
 * and skip advance readPos. A getter that asks for more than is there yields zeros and leaves
 * readPos alone. With a key, the array can hold decrypted bytes beyond dataSize, which the next
 * fill uses first.
 */
#include "archive/HeaderBuffer.h"

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "platform/DiskFile.h"

void HeaderBuffer::fill(size_t n) {
  if (key_ == nullptr) {
    size_t old = bytes_.count();
    bytes_.add(uint32_t(n));
    int got = file_ != nullptr ? file_->read(bytes_.data() + old, n) : 0;
    if (got > 0) dataSize += size_t(got);
    if (file_ != nullptr && size_t(got > 0 ? got : 0) < n) cut = true;
    // Keep the array exactly as long as what was read, so that the padding stays 0.
    bytes_.truncate(uint32_t(dataSize));
    return;
  }
  size_t spare = bytes_.count() - dataSize;
  if (n <= spare) {
    dataSize += n;
    return;
  }
  // Reads whole 16-byte cipher blocks. A fill of 7 reads 16 and leaves 9 spare; a following fill
  // of 20 needs 11 more, reads 16, and leaves 5.
  size_t m = (n - spare + 15) & ~size_t(15);
  size_t old = bytes_.count();
  bytes_.add(uint32_t(m));
  // A short read must not expose stale heap bytes as header fields.
  std::memset(bytes_.data() + old, 0, m);
  int got = file_ != nullptr ? file_->read(bytes_.data() + old, m) : 0;
  if (file_ != nullptr && size_t(got > 0 ? got : 0) < m) cut = true;
  if (got <= 0) {
    bytes_.truncate(uint32_t(old));
    return;
  }
  key_->decryptCbc(bytes_.data() + old, int64_t(m), bytes_.data() + old);
  dataSize += n;
}

void HeaderBuffer::load(const uint8_t* data, size_t n) {
  size_t old = bytes_.count();
  bytes_.add(uint32_t(n));
  std::memcpy(bytes_.data() + old, data, n);
  dataSize += n;
}

uint8_t HeaderBuffer::getByte() {
  if (!within(1)) return 0;
  return bytes_[readPos++];
}

uint16_t HeaderBuffer::getWord() {
  if (!within(2)) return 0;
  const uint8_t* p = bytes_.data() + readPos;
  readPos += 2;
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t HeaderBuffer::getDword() {
  if (!within(4)) return 0;
  const uint8_t* p = bytes_.data() + readPos;
  readPos += 4;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void HeaderBuffer::getBytes(void* destination, size_t n) {
  if (!within(n)) {
    std::memset(destination, 0, n);
    return;
  }
  std::memcpy(destination, bytes_.data() + readPos, n);
  readPos += n;
}

void HeaderBuffer::skip(size_t n) {
  if (within(n)) readPos += n;
}

// Skips the first two bytes, where the header stores its own checksum. The result is the running
// value without a final inversion, and too little data returns the start value.
uint32_t HeaderBuffer::crc(bool processedOnly) const {
  if (dataSize < 3) return 0xFFFFFFFFu;
  size_t end = processedOnly ? readPos : dataSize;
  if (end > dataSize) end = dataSize;
  if (end < 2) return 0xFFFFFFFFu;
  return crcUpdate(0xFFFFFFFFu, bytes_.data() + 2, end - 2);
}
