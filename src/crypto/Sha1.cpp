// SHA-1 (FIPS 180-1) with the input-keeping switch.
//
// The message schedule runs in a ring of sixteen words. With keepInput off, the ring is the
// caller's block: older key derivations hash a buffer that earlier passes have rewritten this
// way, so the final ring contents (W[64]..W[79], little-endian) must land in the block exactly.
// Working in a local ring and storing it back at the end gives the same bytes, because nothing
// reads the block during the transform.
#include "crypto/Sha1.h"

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/SecureWipe.h"
#include "crypto/Sha1Internal.h"

namespace {

// -1 until the first transform looks at the processor; then 1 for the hardware path.
int UseHardware = -1;
bool ForcePortable = false;

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void storeLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// One step: the roles of the five working values rotate by one position per step; the macros
// rename instead of moving values.
#define VOK_SHA1_W0(t) (w[t] = loadBe32(block + 4 * (t)))
#define VOK_SHA1_W(t) \
  (w[(t)&15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define VOK_SHA1_F1(b, c, d) (((b) & ((c) ^ (d))) ^ (d))
#define VOK_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define VOK_SHA1_F3(b, c, d) ((((b) | (c)) & (d)) | ((b) & (c)))
#define VOK_SHA1_STEP(f, k, wt, a, b, c, d, e) \
  do {                                         \
    e += rol(a, 5) + f(b, c, d) + (k) + (wt);  \
    b = rol(b, 30);                            \
  } while (0)

#define VOK_SHA1_ROUND5(f, k, W, t)               \
  VOK_SHA1_STEP(f, k, W(t), a, b, c, d, e);       \
  VOK_SHA1_STEP(f, k, W((t) + 1), e, a, b, c, d); \
  VOK_SHA1_STEP(f, k, W((t) + 2), d, e, a, b, c); \
  VOK_SHA1_STEP(f, k, W((t) + 3), c, d, e, a, b); \
  VOK_SHA1_STEP(f, k, W((t) + 4), b, c, d, e, a)

}  // namespace

void sha1ForcePortable(bool force) {
  ForcePortable = force;
  UseHardware = -1;
}

void sha1Transform(uint32_t state[5], uint8_t block[64], bool keepInput) {
  if (UseHardware < 0) UseHardware = !ForcePortable && cpuFeatures().sha ? 1 : 0;
  if (UseHardware == 1) {
    sha1TransformHardware(state, block, keepInput);
    return;
  }
  uint32_t w[16];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  VOK_SHA1_ROUND5(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W0, 0);
  VOK_SHA1_ROUND5(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W0, 5);
  VOK_SHA1_ROUND5(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W0, 10);
  VOK_SHA1_STEP(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W0(15), a, b, c, d, e);
  VOK_SHA1_STEP(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W(16), e, a, b, c, d);
  VOK_SHA1_STEP(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W(17), d, e, a, b, c);
  VOK_SHA1_STEP(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W(18), c, d, e, a, b);
  VOK_SHA1_STEP(VOK_SHA1_F1, 0x5A827999u, VOK_SHA1_W(19), b, c, d, e, a);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0x6ED9EBA1u, VOK_SHA1_W, 20);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0x6ED9EBA1u, VOK_SHA1_W, 25);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0x6ED9EBA1u, VOK_SHA1_W, 30);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0x6ED9EBA1u, VOK_SHA1_W, 35);
  VOK_SHA1_ROUND5(VOK_SHA1_F3, 0x8F1BBCDCu, VOK_SHA1_W, 40);
  VOK_SHA1_ROUND5(VOK_SHA1_F3, 0x8F1BBCDCu, VOK_SHA1_W, 45);
  VOK_SHA1_ROUND5(VOK_SHA1_F3, 0x8F1BBCDCu, VOK_SHA1_W, 50);
  VOK_SHA1_ROUND5(VOK_SHA1_F3, 0x8F1BBCDCu, VOK_SHA1_W, 55);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0xCA62C1D6u, VOK_SHA1_W, 60);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0xCA62C1D6u, VOK_SHA1_W, 65);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0xCA62C1D6u, VOK_SHA1_W, 70);
  VOK_SHA1_ROUND5(VOK_SHA1_F2, 0xCA62C1D6u, VOK_SHA1_W, 75);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;

  if (!keepInput) {
    for (int i = 0; i < 16; i++) storeLe32(block + 4 * i, w[i]);
  }
  // The schedule words are derived from the data (for the key derivation: the password).
  secureWipe(w, sizeof w);
}

void sha1Init(Sha1Context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  context->count[0] = context->count[1] = 0;
}

void sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool keepInput) {
  size_t j = (context->count[0] >> 3) & 63;
  uint32_t low = context->count[0] + uint32_t(length << 3);
  if (low < context->count[0]) context->count[1]++;
  context->count[0] = low;
  context->count[1] += uint32_t(uint64_t(length) >> 29);

  size_t i = 0;
  if (j + length > 63) {
    i = 64 - j;
    memcpy(context->buffer + j, data, i);
    sha1Transform(context->state, context->buffer, keepInput);
    // Whole blocks straight from the caller's data: this is where keepInput shows.
    for (; i + 63 < length; i += 64) sha1Transform(context->state, data + i, keepInput);
    j = 0;
  }
  if (length > i) memcpy(context->buffer + j, data + i, length - i);
}

void sha1Update(Sha1Context* context, const uint8_t* data, size_t length) {
  // Safe: with keepInput on, sha1Transform only reads the block.
  sha1Update(context, const_cast<uint8_t*>(data), length, true);
}

void sha1Final(Sha1Context* context, uint32_t digest[5], bool keepInput) {
  uint8_t count[8];
  for (int i = 0; i < 8; i++)
    count[i] = uint8_t(context->count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  uint8_t pad = 0x80;
  sha1Update(context, &pad, 1, keepInput);
  // Zero padding in one piece: the same bytes as one at a time, and it never spans a block
  // taken from the caller's data (it comes from a local buffer).
  uint8_t zeros[64] = {};
  size_t used = (context->count[0] >> 3) & 63;
  size_t padLength = used <= 56 ? 56 - used : 120 - used;
  sha1Update(context, zeros, padLength, keepInput);
  sha1Update(context, count, 8, keepInput);
  for (int i = 0; i < 5; i++) digest[i] = context->state[i];
  secureWipe(context, sizeof *context);
}
