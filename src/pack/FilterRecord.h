// Filter records as the packer sends them: the bytes that follow the LZ filter symbol (257)
// and tell the decoder which program to run on which range of its output.
//
// A record is: a flags byte whose low three bits also code the payload length, one or two
// length bytes for longer payloads, and the payload, a bit stream of numbers (the filter VM's
// number format) and bytes:
//   0x80  program index number follows (0 drops every program, v names program v - 1)
//   0x40  258 is added to the offset
//   0x20  block length follows (else the program's last one is reused)
//   0x10  a 7-bit register mask and one number per set register follow
//   0x08  parameter data follows (a count and that many bytes)
// For a program not yet known, its size and bytes follow the registers.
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
