#include "platform/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "crypto/PasswordKey.h"

TEST(Random, FillsAndDiffers) {
  std::vector<uint8_t> a(4096), b(4096);
  ASSERT_TRUE(randomBytes(a.data(), a.size()));
  ASSERT_TRUE(randomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // Every byte value shows up in 4096 random bytes (a stuck or partial fill would not).
  std::set<uint8_t> seen(a.begin(), a.end());
  EXPECT_GT(seen.size(), 240u);
  EXPECT_TRUE(randomBytes(nullptr, 0));

  std::set<std::vector<uint8_t>> salts;
  for (int i = 0; i < 64; i++) {
    uint8_t salt[SaltSize];
    ASSERT_TRUE(generateSalt(salt));
    salts.insert(std::vector<uint8_t>(salt, salt + SaltSize));
  }
  EXPECT_EQ(salts.size(), 64u);
}
