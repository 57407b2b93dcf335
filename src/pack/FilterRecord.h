// Filter records as the packer sends them (the format is in unpack/FilterRecordFormat.h): the
// bytes that follow the LZ filter symbol and tell the decoder which program to run on which
// range of its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/FilterVm.h"

// Mirrors what a decoder knows about programs, so that each one is sent once per stream and
// records only carry what changed. Reset it whenever the decoder drops its filters (a file
// that does not continue a solid run).
class FilterRecordWriter {
 public:
  void reset();

  // The bytes after symbol 257 for a filter of program `type` on the blockLength bytes that
  // start `offset` bytes after the position where the decoder reads the record. registers
  // holds R0..R6; only those whose bit is set in registerMask are sent. False when the record
  // cannot be built (no program for the type, a payload over 64 KiB).
  bool buildRecord(StandardFilterType type, uint32_t offset, uint32_t blockLength,
                   const uint32_t registers[7], uint8_t registerMask, std::vector<uint8_t>& out);

  // Programs defined so far, in index order.
  const std::vector<StandardFilterType>& programs() const { return programs_; }

 private:
  std::vector<StandardFilterType> programs_;
  std::vector<uint32_t> rememberedLengths_;
  uint32_t lastIndex_ = 0;
};
