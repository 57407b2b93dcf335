// Feeds arbitrary bytes to the PPM decoder as a block stream, the way the Unpacker does: a block
// header, symbols with the escape codes, further block headers after escape 0, and the minimal
// reset after a -1. Every block header that starts a model gets the smallest pool (1 MiB), so
// the pool is allocated once instead of at every size change, and an input decodes at most
// kMaxSymbols symbols: the model's rules are the same at any pool size and length (the model
// is kept between inputs, so it still grows), and long runs per input would only cost the
// fuzzer its speed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/PpmModel.h"

namespace {

constexpr int kMaxSymbols = 512;

struct FuzzSource final : PpmByteSource {
  uint8_t* data;
  size_t size;
  size_t pos = 0;
  int nextByte() override { return pos < size ? data[pos++] : -1; }
  // Sets the pool size of the block header that starts at the current position to 1 MiB.
  void limitNextPool() {
    if (pos + 1 < size && (data[pos] & 0x20)) data[pos + 1] = 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static uint8_t* copy = nullptr;
  static size_t copySize = 0;
  if (size > copySize) {
    delete[] copy;
    copy = new uint8_t[size];
    copySize = size;
  }
  std::memcpy(copy, data, size);
  FuzzSource in;
  in.data = copy;
  in.size = size;
  static PpmModel* model = new PpmModel();  // kept between inputs, like a solid run
  int escape = 2;
  int symbols = 0;
  in.limitNextPool();
  bool inBlock = model->startPpmBlock(in, escape);
  while (in.pos < in.size && symbols < kMaxSymbols) {
    if (!inBlock) {
      in.limitNextPool();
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
  return 0;
}
