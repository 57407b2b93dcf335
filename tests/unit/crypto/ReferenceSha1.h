// A slow, literal model of the hash as the derivation of older archives defines it: the
// message schedule lives in the 64 bytes being hashed (or in a scratch copy when the input is
// kept), one word per step, and the padding goes in one byte at a time. The fast code must
// match it byte for byte, including what it leaves in the caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

struct Context {
  uint32_t state[5];
  uint32_t count[2];
  uint8_t buffer[64];
};

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void transform(uint32_t state[5], uint8_t* block, bool keepInput) {
  static uint8_t scratch[64];
  uint8_t* ring = block;
  if (keepInput) {
    memcpy(scratch, block, 64);
    ring = scratch;
  }
  auto get = [&](int i) {
    const uint8_t* p = ring + 4 * (i & 15);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  auto put = [&](int i, uint32_t v) {
    uint8_t* p = ring + 4 * (i & 15);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
  };
  uint32_t v[5];
  memcpy(v, state, sizeof v);
  for (int t = 0; t < 80; t++) {
    uint32_t w;
    if (t < 16) {
      const uint8_t* p = ring + 4 * t;
      w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    } else {
      w = rol(get(t - 3) ^ get(t - 8) ^ get(t - 14) ^ get(t - 16), 1);
    }
    put(t, w);
    uint32_t f, k;
    if (t < 20)
      f = (v[1] & v[2]) | (~v[1] & v[3]), k = 0x5A827999;
    else if (t < 40)
      f = v[1] ^ v[2] ^ v[3], k = 0x6ED9EBA1;
    else if (t < 60)
      f = (v[1] & v[2]) | (v[1] & v[3]) | (v[2] & v[3]), k = 0x8F1BBCDC;
    else
      f = v[1] ^ v[2] ^ v[3], k = 0xCA62C1D6;
    uint32_t temp = rol(v[0], 5) + f + v[4] + k + w;
    v[4] = v[3], v[3] = v[2], v[2] = rol(v[1], 30), v[1] = v[0], v[0] = temp;
  }
  for (int i = 0; i < 5; i++) state[i] += v[i];
}

inline void init(Context* c) {
  const uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  memcpy(c->state, h, sizeof h);
  c->count[0] = c->count[1] = 0;
}

inline void update(Context* c, uint8_t* data, size_t len, bool keepInput) {
  size_t j = (c->count[0] >> 3) & 63;
  if ((c->count[0] += uint32_t(len << 3)) < (len << 3)) c->count[1]++;
  c->count[1] += uint32_t(len >> 29);
  size_t i = 0;
  if (j + len > 63) {
    memcpy(c->buffer + j, data, (i = 64 - j));
    transform(c->state, c->buffer, keepInput);
    for (; i + 63 < len; i += 64) transform(c->state, data + i, keepInput);
    j = 0;
  }
  if (len > i) memcpy(c->buffer + j, data + i, len - i);
}

inline void final(Context* c, uint32_t digest[5], bool keepInput) {
  uint8_t count[8];
  for (int i = 0; i < 8; i++) count[i] = uint8_t(c->count[i >= 4 ? 0 : 1] >> ((3 - (i & 3)) * 8));
  uint8_t b = 0x80;
  update(c, &b, 1, keepInput);
  while ((c->count[0] & 504) != 448) {
    b = 0;
    update(c, &b, 1, keepInput);
  }
  update(c, count, 8, keepInput);
  for (int i = 0; i < 5; i++) digest[i] = c->state[i];
  memset(c, 0, sizeof *c);
}

// The derivation, step by step as its definition reads; input = UTF-16LE password + salt.
inline void deriveKey(std::vector<uint8_t> input, bool variant, uint8_t key[16], uint8_t iv[16]) {
  Context c;
  init(&c);
  for (uint32_t i = 0; i < 0x40000; i++) {
    update(&c, input.data(), input.size(), variant);
    uint8_t n[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    update(&c, n, 3, variant);
    if (i % 0x4000 == 0) {
      Context copy = c;
      uint32_t d[5];
      final(&copy, d, variant);
      iv[i / 0x4000] = uint8_t(d[4]);
    }
  }
  uint32_t d[5];
  final(&c, d, variant);
  for (int k = 0; k < 4; k++)
    for (int m = 0; m < 4; m++) key[4 * k + m] = uint8_t(d[k] >> (8 * m));
}

}  // namespace reference
