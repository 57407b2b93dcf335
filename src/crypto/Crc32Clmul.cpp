// CRC-32 by carry-less multiplication, for processors with PCLMULQDQ (checked at run time).
//
// Four 128-bit lanes are folded forward 64 bytes at a time with x^(512±32) mod P, then folded
// into one lane, then the last 128 bits are reduced to 32 with a Barrett step. The constants are
// powers of x modulo the reflected polynomial 0xEDB88320 (bit-reversed, shifted by one), the
// same ones every carry-less CRC-32 uses; the result equals the table update bit for bit.
#include "crypto/Crc32Internal.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>
#include <wmmintrin.h>

#if defined(__i386__)
#define VOK_CLMUL __attribute__((target("pclmul,sse2"), force_align_arg_pointer))
#else
#define VOK_CLMUL __attribute__((target("pclmul,sse2")))
#endif

VOK_CLMUL uint32_t crcUpdateClmul(uint32_t crc, const uint8_t* p, size_t size) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
// Macros rather than helpers: a vector-valued helper would need the same target attribute and,
// on i686, would change the calling convention.
#define load(q) _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))
#define fold(x, k, next)                                                                           \
  _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), \
                next)

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  while (size >= 16) {
    x1 = fold(x1, k3k4, load(p));
    p += 16;
    size -= 16;
  }
  // 128 -> 64 bits.
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
  x1 = _mm_xor_si128(x1, t);
  // Barrett reduction to 32 bits.
  t = _mm_and_si128(x1, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
#undef fold
#undef load
}

#else

uint32_t crcUpdateClmul(uint32_t crc, const uint8_t*, size_t) { return crc; }

#endif
