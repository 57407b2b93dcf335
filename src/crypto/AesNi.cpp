// AES-128 CBC with the processor's AES instructions, where present.
//
// The functions are compiled for AES-NI and SSE2 individually (target attribute), so the rest
// of the program keeps the baseline instruction set and the i686 module still runs on any x86;
// they are only called after cpuFeatures() reported the instructions. CBC decryption has no chain
// between blocks, so eight blocks go through the rounds together to hide the instruction
// latency; encryption is inherently serial.
#include "crypto/AesTables.h"

#if defined(__i386__) || defined(__x86_64__)

#include <wmmintrin.h>

#include "crypto/SecureWipe.h"

// 32-bit Windows only promises 4-byte stack alignment at entry; realign where vectors may spill.
#if defined(__i386__)
#define VOK_AESNI __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
#define VOK_AESNI __attribute__((target("aes,sse2")))
#endif

VOK_AESNI void aesNiDecryptCbc(const uint8_t* keys, uint8_t chain[16], const uint8_t* input,
                               int64_t blocks, uint8_t* output) {
  __m128i k[11];
  for (int i = 0; i < 11; i++)
    k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * i));
  __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  const __m128i* in = reinterpret_cast<const __m128i*>(input);
  __m128i* out = reinterpret_cast<__m128i*>(output);
  int64_t n = 0;
  for (; n + 8 <= blocks; n += 8) {
    __m128i c[8], s[8];
    for (int j = 0; j < 8; j++) {
      c[j] = _mm_loadu_si128(in + n + j);
      s[j] = _mm_xor_si128(c[j], k[0]);
    }
    for (int r = 1; r < 10; r++)
      for (int j = 0; j < 8; j++) s[j] = _mm_aesdec_si128(s[j], k[r]);
    for (int j = 0; j < 8; j++) s[j] = _mm_aesdeclast_si128(s[j], k[10]);
    // All ciphertext was loaded above, so writing in place is safe.
    _mm_storeu_si128(out + n, _mm_xor_si128(s[0], vector));
    for (int j = 1; j < 8; j++) _mm_storeu_si128(out + n + j, _mm_xor_si128(s[j], c[j - 1]));
    vector = c[7];
  }
  for (; n < blocks; n++) {
    __m128i c = _mm_loadu_si128(in + n);
    __m128i s = _mm_xor_si128(c, k[0]);
    for (int r = 1; r < 10; r++) s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[10]);
    _mm_storeu_si128(out + n, _mm_xor_si128(s, vector));
    vector = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), vector);
  secureWipe(k, sizeof k);
}

VOK_AESNI void aesNiEncryptCbc(const uint8_t* keys, uint8_t chain[16], const uint8_t* input,
                               int64_t blocks, uint8_t* output) {
  __m128i k[11];
  for (int i = 0; i < 11; i++)
    k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * i));
  __m128i vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  const __m128i* in = reinterpret_cast<const __m128i*>(input);
  __m128i* out = reinterpret_cast<__m128i*>(output);
  for (int64_t n = 0; n < blocks; n++) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(in + n), vector);
    s = _mm_xor_si128(s, k[0]);
    for (int r = 1; r < 10; r++) s = _mm_aesenc_si128(s, k[r]);
    vector = _mm_aesenclast_si128(s, k[10]);
    _mm_storeu_si128(out + n, vector);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), vector);
  secureWipe(k, sizeof k);
}

#else  // no x86: the table path only

void aesNiDecryptCbc(const uint8_t*, uint8_t*, const uint8_t*, int64_t, uint8_t*) {}
void aesNiEncryptCbc(const uint8_t*, uint8_t*, const uint8_t*, int64_t, uint8_t*) {}

#endif
