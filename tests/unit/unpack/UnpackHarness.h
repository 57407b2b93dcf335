// One Unpacker over a memory pipe, for tests that decode hand-made streams.
#pragma once

#include <memory>

#include "LzStreamWriter.h"
#include "unpack/Unpacker.h"

struct UnpackHarness {
  MemoryIo io;
  std::unique_ptr<Unpacker> unpacker;

  UnpackHarness() : unpacker(new Unpacker(io)) { unpacker->init(); }

  const std::vector<uint8_t>& run(std::vector<uint8_t> packed, int64_t targetSize,
                                  bool solid = false, int version = 29) {
    io.next(std::move(packed));
    unpacker->targetSize = targetSize;
    unpacker->unpack(version, solid);
    return io.output;
  }
};
