// Our compressor's streams decode to what went in: varied data, every level, solid runs.
#include <gtest/gtest.h>

#include <random>

#include "UnpackHarness.h"
#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"
#include "pack/PpmEncoder.h"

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

// PPM blocks: literals, the escape byte itself, copies (escapes 4 and 5) and the end code.
TEST(RoundTrip, PpmStreamsWithEscapesAndCopies) {
  std::vector<uint8_t> data = sample(1, 200000, 9);
  for (size_t i = 0; i < data.size(); i += 97) data[i] = 2;  // the default escape byte
  for (size_t i = 5000; i < 5400; i++) data[i] = 'x';        // a run: escape 5
  for (int minCopy : {0, 32}) {
    PpmEncoderParams params;
    params.order = 6;
    params.memoryMb = 4;
    params.minCopy = minCopy;
    PpmEncoder enc(params);
    std::vector<uint8_t> packed;
    enc.encodeStream(data.data(), data.size(), false, packed);
    UnpackHarness h;
    EXPECT_TRUE(h.run(packed, int64_t(data.size())) == data) << minCopy;
  }
}

// PPM copies are up to 287 bytes, longer than the 260 bytes of room the main loop keeps: a copy
// into less room must write the window out first. A stream made of 287-byte copies passes the
// end of the window at every offset for one of these prefix lengths.
TEST(RoundTrip, PpmCopiesNearAFullWindow) {
  std::vector<uint8_t> block = sample(0, 1000, 3);
  for (size_t prefix = 0; prefix < 300; prefix += 29) {
    std::vector<uint8_t> data = sample(0, prefix, uint32_t(prefix));
    while (data.size() < 0x400000 + 20000) data.insert(data.end(), block.begin(), block.end());
    PpmEncoderParams params;
    params.order = 2;
    params.memoryMb = 1;
    params.minCopy = 32;
    PpmEncoder enc(params);
    std::vector<uint8_t> packed;
    enc.encodeStream(data.data(), data.size(), false, packed);
    UnpackHarness h;
    const auto& out = h.run(packed, int64_t(data.size()));
    ASSERT_EQ(out.size(), data.size()) << prefix;
    ASSERT_TRUE(out == data) << prefix;
  }
}

// The packer's standard filter programs are recognised by the decoder and undone by its
// transforms: every filter kind, forced on data it suits.
TEST(RoundTrip, StandardFiltersFromThePacker) {
  std::mt19937 rng(5);
  std::vector<uint8_t> code(200000);
  for (size_t i = 0; i < code.size(); i++)
    code[i] = uint8_t(rng() % 5 == 0 ? 0xE8 : rng() % 3 == 0 ? 0xE9 : rng() % 40);
  std::vector<uint8_t> wave(150000);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = uint8_t(128 + 90 * __builtin_sin(double(i / 2) / 23.0) + (i % 2) * 17 + rng() % 3);
  std::vector<uint8_t> text = sample(1, 120000, 4);
  for (size_t i = 0; i < text.size(); i += 13) text[i] = uint8_t(std::toupper(text[i]));
  struct Case {
    const char* choice;
    const std::vector<uint8_t>* data;
  } cases[] = {{"x86", &code},     {"x86jmp", &code},  {"delta:2", &wave},
               {"audio:2", &wave}, {"rgb:100", &wave}, {"text", &text}};
  for (const Case& c : cases) {
    FilterOptions options;
    ASSERT_TRUE(parseFilterChoice(c.choice, options)) << c.choice;
    FilterStreamEncoder enc(std::unique_ptr<LzEncoder>(new LzEncoder(3)), options);
    VectorSink sink;
    ASSERT_TRUE(enc.beginFile(sink, false));
    ASSERT_TRUE(enc.encode(c.data->data(), c.data->size()));
    ASSERT_TRUE(enc.finishFile());
    EXPECT_GT(enc.lastFilterCount(), 0u) << c.choice;
    UnpackHarness h;
    const auto& out = h.run(sink.bytes, int64_t(c.data->size()));
    ASSERT_EQ(out.size(), c.data->size()) << c.choice;
    EXPECT_TRUE(out == *c.data) << c.choice;
  }
}

}  // namespace
