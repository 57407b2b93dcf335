// Forward transforms of the standard filters. The decoder side is fixed by the format; these
// are written as the exact mirrors of those loops, including their limits, because a block
// the decoder processes differently from the packer comes out corrupted.
#include "pack/FilterTransforms.h"

#include <cstring>

#include "unpack/AudioPredictor.h"

namespace {

inline int32_t load32s(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(v);
}
inline void store32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// What the decoder makes of a stored displacement at file offset `offset`.
inline int32_t x86Decode(int32_t stored, int32_t offset) {
  int32_t sum = int32_t(uint32_t(stored) + uint32_t(offset));
  if (stored < 0) return sum >= 0 ? int32_t(uint32_t(stored) + 0x1000000u) : stored;
  if (stored < 0x1000000) return int32_t(uint32_t(stored) - uint32_t(offset));
  return stored;
}

// The stored form of the original displacement a: relative targets inside the first 16 MiB
// become absolute ones, the decoder's wrap rule covers the rest. When no stored value gives
// a back (possible only near the 32-bit wrap), a stays unchanged if the decoder leaves that
// unchanged too.
inline bool x86Encode(int32_t a, int32_t offset, int32_t& stored) {
  int32_t candidates[3] = {int32_t(uint32_t(a) + uint32_t(offset)),
                           int32_t(uint32_t(a) - 0x1000000u), a};
  for (int32_t c : candidates) {
    if (x86Decode(c, offset) == a) {
      stored = c;
      return true;
    }
  }
  return false;
}

}  // namespace

void x86Forward(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  if (size >= 0x3C000 || size < 4) return;
  for (uint32_t i = 0; i < size - 4;) {
    uint8_t b = data[i++];
    if (b == 0xE8 || (jumpsToo && b == 0xE9)) {
      int32_t offset = int32_t(i + fileOffset);
      int32_t stored;
      // Every original value has a stored form except in a few wrap-around corner cases,
      // where leaving the value as it is fails only if the decoder would change it; such a
      // value is left to the decoder's rule, which the caller's round-trip check catches.
      if (x86Encode(load32s(data + i), offset, stored)) store32(data + i, stored);
      i += 4;
    }
  }
}

void x86Inverse(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  if (size >= 0x3C000 || size < 4) return;
  for (uint32_t i = 0; i < size - 4;) {
    uint8_t b = data[i++];
    if (b == 0xE8 || (jumpsToo && b == 0xE9)) {
      store32(data + i, x86Decode(load32s(data + i), int32_t(i + fileOffset)));
      i += 4;
    }
  }
}

void deltaForward(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint8_t prev = 0;
    for (uint32_t i = ch; i < size; i += channels) {
      out[k++] = uint8_t(prev - in[i]);
      prev = in[i];
    }
  }
}

void audioForward(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t ch = 0; ch < channels; ch++) {
    AudioPredictor predictor;
    for (uint32_t i = ch; i < size; i += channels) {
      uint32_t predicted = predictor.predict();
      // The decoder restores predicted - coded; choose the coded byte that gives the original.
      uint32_t coded = (predicted - in[i]) & 0xFF;
      out[k++] = uint8_t(coded);
      predictor.learn(predicted, coded);
    }
  }
}

bool rgbForward(const uint8_t* in, uint32_t size, uint32_t stride, uint32_t posR, uint8_t* out) {
  // The decoder predicts from D[i - stride]; only with a stride of whole pixels is that byte
  // of the same channel and already restored when it is needed.
  if (stride < 3 || stride % 3 != 0 || posR > 2) return false;
  std::vector<uint8_t> d(in, in + size);
  for (uint32_t i = posR; i + 2 < size; i += 3) {
    d[i] = uint8_t(d[i] - d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
  }
  uint32_t k = 0;
  for (uint32_t ch = 0; ch < 3; ch++) {
    uint32_t prev = 0;
    for (uint32_t i = ch; i < size; i += 3) {
      uint32_t prediction = prev;
      if (i >= stride + 3) {
        uint32_t u = i - stride;
        int32_t up = d[u], left = d[u - 3];
        int32_t p = int32_t(prev) + up - left;
        int32_t pa = p - int32_t(prev), pb = p - up, pc = p - left;
        pa = pa < 0 ? -pa : pa;
        pb = pb < 0 ? -pb : pb;
        pc = pc < 0 ? -pc : pc;
        prediction = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? uint32_t(up) : uint32_t(left));
      }
      out[k++] = uint8_t(prediction - d[i]);
      prev = d[i];
    }
  }
  return true;
}

void caseForward(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < size; i++) {
    uint8_t b = in[i];
    if (b == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out.push_back(2);
      out.push_back(uint8_t(b + 32));
    } else {
      out.push_back(b);
    }
  }
}
