// Where a decoder takes its packed bytes from and puts the bytes it restores. The data pipe of
// the extraction implements both; tests and benchmarks use memory buffers.
#pragma once

#include <cstddef>
#include <cstdint>

class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Up to count packed bytes into buffer: the number delivered, 0 at the end of the data,
  // -1 on failure. With decryption, count is a multiple of 16 and the buffer has room for the
  // delivered count rounded up to a multiple of 16.
  virtual int readPacked(uint8_t* buffer, int count) = 0;
  // Takes all count restored bytes.
  virtual void writeUnpacked(const uint8_t* buffer, size_t count) = 0;
};
