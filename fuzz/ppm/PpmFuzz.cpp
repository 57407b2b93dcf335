// Feeds arbitrary bytes to the PPM decoder as a block stream, the way the Unpacker does: a block
// header, symbols with the escape codes, further block headers after escape 0, and the minimal
// reset after a -1. The first input byte picks the pool size and order ceiling so that small
// pools (and with them restarts) are reached quickly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/PpmModel.h"

namespace {

struct FuzzSource final : PpmByteSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  int nextByte() override { return pos < size ? data[pos++] : -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Pools of up to 4 MiB: the larger ones follow the same rules and only cost the fuzzer time.
  static uint8_t* copy = nullptr;
  static size_t copySize = 0;
  if (size > copySize) {
    delete[] copy;
    copy = new uint8_t[size];
    copySize = size;
  }
  std::memcpy(copy, data, size);
  if (copy[0] & 0x20) copy[1] &= 0x03;
  FuzzSource in;
  in.data = copy;
  in.size = size;
  static PpmModel* model = new PpmModel();  // kept between inputs, like a solid run
  int escape = 2;
  int symbols = 0;
  bool inBlock = model->startPpmBlock(in, escape);
  while (in.pos < in.size && symbols < 50000) {
    if (!inBlock) {
      inBlock = model->startPpmBlock(in, escape);
      if (!inBlock) continue;
    }
    int c = model->decodePpmSymbol();
    symbols++;
    if (c < 0) {
      model->resetPpmMinimal();
      inBlock = false;
      continue;
    }
    if (c == escape) {
      int n = model->decodePpmSymbol();
      if (n == 0 || n < 0) inBlock = false;
      if (n == 2) break;
    }
  }
  // Keep memory bounded across inputs: big pools from earlier inputs are dropped.
  if (model->memory().poolSize > (16u << 20)) model->stopPool();
  return 0;
}
