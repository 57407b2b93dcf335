// The bytes of one header as the header reader takes its fields from them. Reads beyond the
// logical end give zeros and leave the read position alone, so a short or hostile header can
// never make the reader leave the buffer. With a key, the bytes are read in whole 16-byte blocks
// and decrypted as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"

class AesCipher;
class DiskFile;

class HeaderBuffer {
 public:
  // file may be null: the buffer then holds only what load() put there (tests, fuzzing).
  HeaderBuffer(DiskFile* file, AesCipher* key) : file_(file), key_(key) {}

  // Makes n more logical bytes available (fewer when the file ends).
  void fill(size_t n);
  // Puts bytes in directly, as fill would have read them from a file.
  void load(const uint8_t* data, size_t n);

  uint8_t getByte();
  uint16_t getWord();
  uint32_t getDword();
  // Copies n bytes, or n zeros (readPos unchanged) when they are not all within the header.
  void getBytes(void* destination, size_t n);
  // Steps over n bytes when they are all within the header.
  void skip(size_t n);

  // The CRC32 register from offset 2 up to readPos (processedOnly) or the logical end;
  // 0xFFFFFFFF for fewer than 3 bytes.
  uint32_t crc(bool processedOnly) const;

  size_t dataSize = 0;  // logical bytes held (without decryption padding)
  // The file ended before a fill got all the bytes it asked for: the header is cut short.
  bool cut = false;
  size_t readPos = 0;
  // Bytes held beyond the logical end: the padding of the last decrypted block.
  size_t padding() const { return bytes_.count() - dataSize; }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  bool within(size_t n) const { return readPos <= dataSize && n <= dataSize - readPos; }

  DiskFile* file_;
  AesCipher* key_;
  GrowArray<uint8_t> bytes_;
};
