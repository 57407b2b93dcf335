#include "unpack/BitReader.h"

#include <cstdlib>

#include "platform/ErrorReporter.h"

BitReader::BitReader(int32_t capacity) : capacity_(capacity) {
  buffer = static_cast<uint8_t*>(std::malloc(size_t(capacity) + kTailSize));
  if (!buffer) errorReporter().reportOutOfMemory();
  // Zeroed once so that a reader that runs past its data sees a defined value.
  std::memset(buffer, 0, size_t(capacity) + kTailSize);
}

BitReader::~BitReader() { std::free(buffer); }

void BitReader::fill(const uint8_t* data, int32_t count) {
  if (count > kBufferSize) count = kBufferSize;
  if (count > 0) std::memcpy(buffer, data, size_t(count));
  reset();
}
