#include "crypto/Sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ReferenceSha1.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Sha1Internal.h"

namespace {

std::string hex(const uint32_t d[5]) {
  char text[41];
  for (int i = 0; i < 5; i++) snprintf(text + 8 * i, 9, "%08x", d[i]);
  return text;
}

std::string digestOf(std::vector<uint8_t>& data, bool keepInput, size_t piece = 0) {
  Sha1Context c;
  sha1Init(&c);
  if (piece == 0) piece = data.size() ? data.size() : 1;
  for (size_t i = 0; i < data.size(); i += piece)
    sha1Update(&c, data.data() + i, std::min(piece, data.size() - i), keepInput);
  uint32_t d[5];
  sha1Final(&c, d, keepInput);
  return hex(d);
}

std::vector<uint8_t> bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every test runs on the portable transform and, where the processor has it, the SHA
// instructions.
class Sha1 : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam() && !cpuFeatures().sha) GTEST_SKIP() << "no SHA instructions";
    sha1ForcePortable(GetParam());
  }
  void TearDown() override { sha1ForcePortable(false); }
};

}  // namespace

TEST_P(Sha1, StandardVectorsKeepInput) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = bytes(c.message);
    const std::vector<uint8_t> original = data;
    for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(200)}) {
      EXPECT_EQ(digestOf(data, true, piece), c.digest) << c.message.size() << "/" << piece;
      EXPECT_EQ(data, original);
    }
  }
  // The read-only overload is the keep-input form.
  Sha1Context c;
  sha1Init(&c);
  const uint8_t abc[] = {'a', 'b', 'c'};
  sha1Update(&c, abc, 3);
  uint32_t d[5];
  sha1Final(&c, d, true);
  EXPECT_EQ(hex(d), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Updates that fit through the context buffer never touch the caller's data, even with the
// switch off: 64 - j bytes fill the buffer and fewer than 64 remain.
TEST_P(Sha1, KeepInputOffShortUpdatesLeaveInputAlone) {
  std::vector<uint8_t> data(127);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
  const std::vector<uint8_t> original = data;
  std::vector<uint8_t> copy = original;
  EXPECT_EQ(digestOf(data, false), digestOf(copy, true));
  EXPECT_EQ(data, original);

  // With 10 bytes already buffered, 117 bytes (< 64 + 54) still go through the buffer only.
  Sha1Context c;
  sha1Init(&c);
  sha1Update(&c, data.data(), 10, false);
  sha1Update(&c, data.data() + 10, 117, false);
  EXPECT_EQ(data, original);
}

// A 128-byte update into an empty context: the first block goes through the context buffer,
// the second is transformed where it lies and is left holding W[64..79].
TEST_P(Sha1, KeepInputOffRewritesBlocksTakenInPlace) {
  std::vector<uint8_t> data(128);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i ^ 0x5A);
  const std::vector<uint8_t> original = data;
  std::vector<uint8_t> copy = original;
  EXPECT_EQ(digestOf(data, false), digestOf(copy, true));  // digest is still standard
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));

  // W[64..79] of the second block, computed the textbook way.
  uint32_t w[80];
  for (int t = 0; t < 16; t++) {
    const uint8_t* p = original.data() + 64 + 4 * t;
    w[t] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  for (int t = 0; t < 16; t++) {
    const uint8_t* p = data.data() + 64 + 4 * t;
    uint32_t stored =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    EXPECT_EQ(stored, w[64 + t]) << "word " << t;
  }
}

// Against the literal model: random update sizes and offsets, both switch settings; digests and
// the caller's buffers must agree byte for byte.
TEST_P(Sha1, MatchesLiteralModelIncludingBufferEffects) {
  std::mt19937 rng(36);
  for (int round = 0; round < 200; round++) {
    bool keep = (round & 1) != 0;
    std::vector<uint8_t> a(600);
    for (auto& b : a) b = uint8_t(rng());
    std::vector<uint8_t> b = a;
    Sha1Context fast;
    reference::Context slow;
    sha1Init(&fast);
    reference::init(&slow);
    size_t pos = 0;
    while (pos < a.size()) {
      size_t n = std::min<size_t>(a.size() - pos, rng() % 200);
      sha1Update(&fast, a.data() + pos, n, keep);
      reference::update(&slow, b.data() + pos, n, keep);
      pos += n;
    }
    uint32_t d1[5], d2[5];
    sha1Final(&fast, d1, keep);
    reference::final(&slow, d2, keep);
    ASSERT_EQ(hex(d1), hex(d2)) << round;
    ASSERT_EQ(a, b) << round;
  }
}

TEST_P(Sha1, CopiedContextFinishesIndependently) {
  std::vector<uint8_t> data = bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  Sha1Context c;
  sha1Init(&c);
  sha1Update(&c, data.data(), 3, true);
  Sha1Context copy = c;
  uint32_t d[5];
  sha1Final(&copy, d, true);
  EXPECT_EQ(hex(d), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sha1Update(&c, data.data() + 3, data.size() - 3, true);
  sha1Final(&c, d, true);
  EXPECT_EQ(hex(d), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // Finishing clears the context.
  Sha1Context zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&c, &zero, sizeof c), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Portable" : "Hardware";
                         });
