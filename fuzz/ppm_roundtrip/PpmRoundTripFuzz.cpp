// Encodes the input with the packer's PPM encoder and decodes it again: the two sides share the
// model, so any difference, any -1 and any memory fault (under the sanitizers) is a fault of the
// model, the pool or a coder. The first two bytes pick order, pool size and copies; small pools
// make restarts frequent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pack/PpmEncoder.h"
#include "unpack/PpmModel.h"

namespace {

struct VectorSource final : PpmByteSource {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
  explicit VectorSource(const std::vector<uint8_t>& b) : bytes(b) {}
  int nextByte() override { return pos < bytes.size() ? bytes[pos++] : -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  PpmEncoderParams params;
  params.order = 2 + data[0] % 63;
  params.memoryMb = 1 + (data[1] & 1);
  params.minCopy = (data[1] & 2) ? 32 : 0;
  data += 2;
  size -= 2;
  // Repeats make the model deep; every other repeat is disguised, which keeps creating contexts
  // until the pool runs out and the model restarts.
  std::vector<uint8_t> text;
  size_t repeats = 1 + (size < 32768 ? 32768 / (size + 1) : 0);
  for (size_t i = 0; i < repeats; i++) {
    uint8_t mask = (i & 1) ? static_cast<uint8_t>(i * 37) : 0;
    for (size_t k = 0; k < size; k++) text.push_back(data[k] ^ mask);
  }

  PpmEncoder encoder(params);
  std::vector<uint8_t> packed;
  encoder.encodeStream(text.data(), text.size(), false, packed);

  PpmModel model;
  VectorSource in(packed);
  int escape = 2;
  if (!model.startPpmBlock(in, escape)) std::abort();
  std::vector<uint8_t> out;
  for (;;) {
    int c = model.decodePpmSymbol();
    if (c < 0) std::abort();
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int n = model.decodePpmSymbol();
    if (n == 2) break;
    if (n == 4 || n == 5) {
      int b[4] = {0, 0, 0, 0};
      for (int i = 0; i < (n == 4 ? 4 : 1); i++) b[i] = model.decodePpmSymbol();
      size_t length = n == 4 ? b[3] + 32 : b[0] + 4;
      size_t distance = n == 4 ? ((b[0] << 16) | (b[1] << 8) | b[2]) + 2 : 1;
      if (distance > out.size()) std::abort();
      for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    } else if (n == 1) {
      out.push_back(static_cast<uint8_t>(escape));
    } else {
      std::abort();
    }
  }
  if (out != text || in.pos != packed.size()) std::abort();
  return 0;
}
