/*
 * Works out a bar position in integers, giving 0 for a zero total and 100 for an overrun.
 */
#include "frontend/Progress.h"

int progressPercent(int64_t total, int64_t done) {
  uint32_t t = static_cast<uint32_t>(total);
  uint32_t d = static_cast<uint32_t>(done);
  if (d > 1000000u) {
    t >>= 8;
    d >>= 8;
  }
  if (t == 0) return 0;
  if (d > t) return 100;
  return static_cast<int>(static_cast<uint64_t>(d) * 100u / t);
}
