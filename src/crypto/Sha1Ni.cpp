// SHA-1 compression with the processor's SHA instructions, where present (checked at run time).
//
// Four rounds per instruction; the message schedule runs in four registers of four words. At the
// end those registers hold W[64..79], which is exactly what the keep-input-off form must leave
// in the block, so both forms of the transform run here.
#include "crypto/Sha1Internal.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#if defined(__i386__)
#define VOK_SHANI __attribute__((target("sha,sse4.1,ssse3,sse2"), force_align_arg_pointer))
#else
#define VOK_SHANI __attribute__((target("sha,sse4.1,ssse3,sse2")))
#endif

// One group of four rounds. cur/next: the E registers (they alternate); m0..m3: the message
// registers, m0 being this group's words. The flags say which schedule steps still matter.
#define VOK_SHA1_GROUP(f, cur, next, m0, m1, m2, m3, doMsg2, doMsg1, doXor) \
  cur = _mm_sha1nexte_epu32(cur, m0);                                       \
  next = abcd;                                                              \
  if (doMsg2) m1 = _mm_sha1msg2_epu32(m1, m0);                              \
  abcd = _mm_sha1rnds4_epu32(abcd, cur, f);                                 \
  if (doMsg1) m3 = _mm_sha1msg1_epu32(m3, m0);                              \
  if (doXor) m2 = _mm_xor_si128(m2, m0)

VOK_SHANI void sha1TransformHardware(uint32_t state[5], uint8_t block[64], bool keepInput) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcdSave = abcd, e0Save = e0;
  __m128i* words = reinterpret_cast<__m128i*>(block);
  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(words), mask);
  __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), mask);
  __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), mask);
  __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), mask);
  __m128i e1;

  // Rounds 0-3 take E straight from the state.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  VOK_SHA1_GROUP(0, e1, e0, m1, m2, m3, m0, false, true, false);  // 4-7
  VOK_SHA1_GROUP(0, e0, e1, m2, m3, m0, m1, false, true, true);   // 8-11
  VOK_SHA1_GROUP(0, e1, e0, m3, m0, m1, m2, true, true, true);    // 12-15
  VOK_SHA1_GROUP(0, e0, e1, m0, m1, m2, m3, true, true, true);    // 16-19
  VOK_SHA1_GROUP(1, e1, e0, m1, m2, m3, m0, true, true, true);
  VOK_SHA1_GROUP(1, e0, e1, m2, m3, m0, m1, true, true, true);
  VOK_SHA1_GROUP(1, e1, e0, m3, m0, m1, m2, true, true, true);
  VOK_SHA1_GROUP(1, e0, e1, m0, m1, m2, m3, true, true, true);
  VOK_SHA1_GROUP(1, e1, e0, m1, m2, m3, m0, true, true, true);  // 36-39
  VOK_SHA1_GROUP(2, e0, e1, m2, m3, m0, m1, true, true, true);
  VOK_SHA1_GROUP(2, e1, e0, m3, m0, m1, m2, true, true, true);
  VOK_SHA1_GROUP(2, e0, e1, m0, m1, m2, m3, true, true, true);
  VOK_SHA1_GROUP(2, e1, e0, m1, m2, m3, m0, true, true, true);
  VOK_SHA1_GROUP(2, e0, e1, m2, m3, m0, m1, true, true, true);  // 56-59
  VOK_SHA1_GROUP(3, e1, e0, m3, m0, m1, m2, true, true, true);
  VOK_SHA1_GROUP(3, e0, e1, m0, m1, m2, m3, true, true, true);     // 64-67: m0 = W64..67 from here
  VOK_SHA1_GROUP(3, e1, e0, m1, m2, m3, m0, true, false, true);    // 68-71
  VOK_SHA1_GROUP(3, e0, e1, m2, m3, m0, m1, true, false, false);   // 72-75
  VOK_SHA1_GROUP(3, e1, e0, m3, m0, m1, m2, false, false, false);  // 76-79

  e0 = _mm_sha1nexte_epu32(e0, e0Save);
  abcd = _mm_add_epi32(abcd, abcdSave);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));

  if (!keepInput) {
    // The registers hold their four words highest lane first; the block wants them in order.
    _mm_storeu_si128(words, _mm_shuffle_epi32(m0, 0x1B));
    _mm_storeu_si128(words + 1, _mm_shuffle_epi32(m1, 0x1B));
    _mm_storeu_si128(words + 2, _mm_shuffle_epi32(m2, 0x1B));
    _mm_storeu_si128(words + 3, _mm_shuffle_epi32(m3, 0x1B));
  }
}

#else

void sha1TransformHardware(uint32_t*, uint8_t*, bool) {}

#endif
