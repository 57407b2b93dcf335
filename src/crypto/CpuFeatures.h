// The processor instructions the crypto layer can use beyond the baseline, asked once.
#pragma once

struct CpuFeatures {
  bool aes = false;    // AES-NI with SSE2
  bool clmul = false;  // PCLMULQDQ with SSE2
  bool sha = false;    // SHA with SSE4.1 and SSSE3
};

// All false on processors other than x86. The answer is computed on first use and kept.
const CpuFeatures& cpuFeatures();
