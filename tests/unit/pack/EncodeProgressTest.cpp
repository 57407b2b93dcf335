// Every compressor tells its progress while it works, in steps of the input it has coded, so
// that the packer's display and its stop check follow the compression and not the reading.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/MethodChoice.h"
#include "pack/StreamEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct NullSink : PackedSink {
  bool putPacked(const uint8_t*, size_t) override { return true; }
};

struct Recorder : EncodeProgress {
  void coded(uint64_t done) override { reports.push_back(done); }
  std::vector<uint64_t> reports;
};

Bytes textLike(size_t n) {
  std::mt19937 rng(5);
  const char* words[] = {"alpha ",   "beta ", "gamma ", "delta\n",
                         "epsilon ", "zeta ", "eta, ",  "theta. "};
  Bytes b;
  while (b.size() < n) {
    const std::string w = words[rng() % 8];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

TEST(EncodeProgress, EachEncoderReportsRisingPositionsThroughTheFile) {
  const Bytes data = textLike(1 << 20);
  struct Case {
    const char* label;
    PackMethod method;
    int level;
    FilterChoice filters;
  };
  const Case cases[] = {
      {"lz fast", PackMethod::Lz, 1, FilterChoice::Off},
      {"lz optimal parse", PackMethod::Lz, 5, FilterChoice::Off},
      {"lz behind the filters", PackMethod::Lz, 3, FilterChoice::Auto},
      {"ppm", PackMethod::Ppm, 3, FilterChoice::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackMethodOptions options;
    options.level = c.level;
    options.filters.choice = c.filters;
    std::unique_ptr<StreamEncoder> enc = createStreamEncoder(options, c.method);
    Recorder progress;
    enc->setProgress(&progress);
    // Two files through one encoder: the second counts from its own start again.
    for (int file = 0; file < 2; ++file) {
      progress.reports.clear();
      NullSink sink;
      ASSERT_TRUE(enc->beginFile(sink, false));
      ASSERT_TRUE(enc->encode(data.data(), data.size()));
      ASSERT_TRUE(enc->finishFile());
      const std::vector<uint64_t>& r = progress.reports;
      // Reports every few KiB: far more than one per MiB.
      ASSERT_GE(r.size(), 20u);
      EXPECT_LT(r.front(), 65536u);
      for (size_t i = 1; i < r.size(); ++i) ASSERT_GT(r[i], r[i - 1]);
      EXPECT_LE(r.back(), data.size());
      EXPECT_GT(r.back(), data.size() - 65536);
    }
  }
}

}  // namespace
