// The progress bar's position from the archive's total and processed sizes.
#pragma once

#include <cstdint>

// 0..100 from the low 32 bits of both values; large values are scaled down first so that
// done * 100 cannot overflow.
int progressPercent(int64_t total, int64_t done);
