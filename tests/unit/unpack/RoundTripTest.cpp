// Our compressor's streams decode to what went in: varied data, every level, solid runs.
#include <gtest/gtest.h>

#include <random>

#include "UnpackHarness.h"
#include "pack/LzEncoder.h"

namespace {

struct VectorSink : PackedSink {
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> sample(int kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  switch (kind) {
    case 0:  // random: incompressible
      for (auto& b : v) b = uint8_t(rng());
      break;
    case 1: {  // words from a small vocabulary: text-like
      static const char* words[] = {"the ", "window ", "match ", "of ", "decoder ", "\n", "42 "};
      size_t i = 0;
      while (i < n) {
        const char* w = words[rng() % 7];
        for (; *w && i < n; w++) v[i++] = uint8_t(*w);
      }
      break;
    }
    case 2:  // long runs and a far repeat
      for (size_t i = 0; i < n; i++) v[i] = uint8_t(i < n / 2 ? (i / 1000) : v[i - n / 2]);
      break;
    default:  // structured binary: 32-bit counters
      for (size_t i = 0; i < n; i++) v[i] = uint8_t((i / 4) >> (8 * (i % 4)));
      break;
  }
  return v;
}

TEST(RoundTrip, LzEncoderStreamsDecodeToTheInput) {
  for (int level : {1, 3, 5}) {
    for (int kind = 0; kind < 4; kind++) {
      std::vector<uint8_t> data = sample(kind, 300000 + 1234 * kind, uint32_t(level * 10 + kind));
      LzEncoder enc(level);
      VectorSink sink;
      ASSERT_TRUE(enc.beginFile(sink, false));
      ASSERT_TRUE(enc.encode(data.data(), data.size()));
      ASSERT_TRUE(enc.finishFile());
      UnpackHarness h;
      const auto& out = h.run(sink.bytes, int64_t(data.size()));
      ASSERT_EQ(out.size(), data.size()) << "level " << level << " kind " << kind;
      EXPECT_TRUE(out == data) << "level " << level << " kind " << kind;
    }
  }
}

TEST(RoundTrip, SolidRunOfFiles) {
  LzEncoder enc(3);
  UnpackHarness h;
  for (int file = 0; file < 5; file++) {
    std::vector<uint8_t> data = sample(file % 4, 50000 + 7000 * file, uint32_t(file));
    VectorSink sink;
    ASSERT_TRUE(enc.beginFile(sink, file > 0));
    ASSERT_TRUE(enc.encode(data.data(), data.size()));
    ASSERT_TRUE(enc.finishFile());
    EXPECT_TRUE(h.run(sink.bytes, int64_t(data.size()), file > 0) == data) << file;
  }
}

}  // namespace
