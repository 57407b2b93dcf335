#include "frontend/Progress.h"

#include <gtest/gtest.h>

TEST(Progress, Percent) {
  struct Case {
    int64_t total, done;
    int percent;
  } cases[] = {
      {0, 0, 0},
      {0, 5, 0},
      {2000000, 1000000, 50},  // done not above 1000000: no scaling
      {2000128, 1000064, 49},  // scaled by 256: truncation shows 49 for a half
      {100, 150, 100},
      {100, 100, 100},
      {3, 1, 33},
      {4000000000LL, 4000000000LL, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.total, c.done), c.percent) << c.total << " " << c.done;
}
