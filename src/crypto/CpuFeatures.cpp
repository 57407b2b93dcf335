/*
 * Turns CPUID leaves 1 and 7 into flags, each set only when the SSE level its code path also needs
 * is present.
 */
#include "crypto/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

CpuFeatures probe() {
  CpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool sse2 = (edx & (1u << 26)) != 0;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  f.aes = sse2 && (ecx & (1u << 25)) != 0;
  f.clmul = sse2 && (ecx & (1u << 1)) != 0;
  // Unlike __get_cpuid, __cpuid_count does not check the leaf number, so without this test ebx
  // could hold unrelated bits.
  if (sse41 && ssse3 && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.sha = (ebx & (1u << 29)) != 0;
  }
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = probe();
  return features;
}
