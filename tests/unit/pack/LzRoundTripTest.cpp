// The LZ encoder's output decoded by the Unpacker, at every level, solid and not.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pack/LzEncoder.h"
#include "unpack/UnpackIo.h"
#include "unpack/Unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

class VectorSink : public PackedSink {
 public:
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

class MemoryIo : public UnpackIo {
 public:
  int readPacked(uint8_t* buffer, int count) override {
    const size_t n = std::min(static_cast<size_t>(count), packed.size() - readPos);
    std::memcpy(buffer, packed.data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    out.insert(out.end(), buffer, buffer + count);
  }
  Bytes packed;
  size_t readPos = 0;
  Bytes out;
};

// Packs the files as one run (solid or not) and decodes them in order with one Unpacker.
std::vector<Bytes> roundTrip(int level, const std::vector<Bytes>& files, bool solid,
                             size_t* packedTotal = nullptr, size_t piece = 0) {
  LzEncoder enc(level);
  std::vector<Bytes> packed;
  for (size_t i = 0; i < files.size(); ++i) {
    VectorSink sink;
    EXPECT_TRUE(enc.beginFile(sink, solid && i > 0));
    const Bytes& f = files[i];
    if (piece == 0) {
      EXPECT_TRUE(enc.encode(f.data(), f.size()));
    } else {
      for (size_t o = 0; o < f.size(); o += piece)
        EXPECT_TRUE(enc.encode(f.data() + o, std::min(piece, f.size() - o)));
    }
    EXPECT_TRUE(enc.finishFile());
    packed.push_back(sink.bytes);
  }
  MemoryIo io;
  Unpacker unp(io);
  unp.init();
  std::vector<Bytes> out;
  size_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    io.packed = packed[i];
    io.readPos = 0;
    io.out.clear();
    total += packed[i].size();
    unp.targetSize = static_cast<int64_t>(files[i].size());
    unp.unpack(29, solid && i > 0);
    out.push_back(io.out);
  }
  if (packedTotal) *packedTotal = total;
  return out;
}

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Word salad: matches of every length at varied distances, skewed literals.
Bytes textLike(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",    "archive ", "header ",   "block ",  "of ",    "data ",
                                "window ", "match ",   "distance ", "length ", "table ", "and ",
                                "file ",   "\n",       "setup ",    "volume "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 16];
    b.insert(b.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) b.push_back(static_cast<uint8_t>('a' + rng() % 26));
  }
  b.resize(n);
  return b;
}

// Fixed-size records with slowly changing fields: repeated distances and the low-bits repeat.
Bytes records(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t counter = 0;
  while (b.size() < n) {
    uint8_t rec[48];
    std::memset(rec, 0, sizeof rec);
    std::memcpy(rec, &counter, 4);
    rec[8] = static_cast<uint8_t>(rng() % 4);
    std::memcpy(rec + 16, "record-name-field", 17);
    rec[40] = static_cast<uint8_t>(counter >> 3);
    b.insert(b.end(), rec, rec + sizeof rec);
    counter += 1 + rng() % 3;
  }
  b.resize(n);
  return b;
}

// Many long matches whose distances differ but share their low four bits (all 16m + 5):
// the low-distance repeat code covers runs of them.
Bytes sameLowBits() {
  std::mt19937 rng(17);
  Bytes b = randomBytes(70000, 16);
  for (int i = 0; i < 3000; ++i) {
    const size_t d = 16 * (100 + rng() % 3000) + 5;
    const size_t from = b.size() - d;
    for (int k = 0; k < 12; ++k) b.push_back(b[from + k]);
    for (int k = 0; k < 3; ++k) b.push_back(static_cast<uint8_t>(rng()));
  }
  return b;
}

// Two copies of one random block almost 4 MiB apart, random filler between.
Bytes farMatch() {
  Bytes block = randomBytes(40000, 7);
  Bytes b = block;
  Bytes filler = randomBytes(0x400000 - 40000 - 100, 8);
  b.insert(b.end(), filler.begin(), filler.end());
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// Statistics that change halfway: text, then binary-ish noise, then text again.
Bytes shifting() {
  Bytes b = textLike(300000, 1);
  Bytes r = randomBytes(200000, 2);
  for (auto& c : r) c &= 0x0F;
  b.insert(b.end(), r.begin(), r.end());
  Bytes t = textLike(300000, 3);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

struct Case {
  const char* name;
  Bytes data;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"empty", Bytes{}});
  c.push_back({"one byte", Bytes{0x42}});
  c.push_back({"two bytes", Bytes{0x42, 0x42}});
  // Inputs about as long as the hashed strings (four or five bytes), a repeat ending at the end.
  for (const char* s : {"abcd", "abcde", "abcdabcd", "abcdeabcde", "abcdefabcdef", "xabcdeabcde"})
    c.push_back({s, Bytes(s, s + std::strlen(s))});
  c.push_back({"text", textLike(200000, 5)});
  c.push_back({"random", randomBytes(100000, 6)});
  c.push_back({"zeros (longest matches)", Bytes(1000000, 0)});
  c.push_back({"records", records(300000, 9)});
  c.push_back({"shifting statistics", shifting()});
  c.push_back({"distances with equal low bits", sameLowBits()});
  Bytes alt;
  for (int i = 0; i < 100000; ++i)
    alt.push_back(static_cast<uint8_t>(i % 3 == 0 ? 'x' : 'a' + i % 5));
  c.push_back({"short period", alt});
  return c;
}

TEST(LzRoundTrip, EveryLevelRestoresEveryKindOfData) {
  const std::vector<Case> all = cases();
  for (int level = 1; level <= 5; ++level) {
    for (const Case& c : all) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      size_t packed = 0;
      const std::vector<Bytes> out = roundTrip(level, {c.data}, false, &packed);
      ASSERT_EQ(out[0].size(), c.data.size());
      EXPECT_TRUE(out[0] == c.data);
    }
  }
}

TEST(LzRoundTrip, MatchesNearlyFourMebibytesBack) {
  const Bytes data = farMatch();
  for (int level : {1, 3, 5}) {
    size_t packed = 0;
    const std::vector<Bytes> out = roundTrip(level, {data}, false, &packed);
    EXPECT_TRUE(out[0] == data) << "level " << level;
    // The second copy of the block must have been found, not stored as literals again.
    EXPECT_LT(packed, data.size() - 30000) << "level " << level;
  }
}

TEST(LzRoundTrip, NoiseIsPassedOverButARepeatOfItIsFoundWhole) {
  // Incompressible data is searched only here and there; what is passed over must still be
  // found when it comes again, from its first bytes on.
  const Bytes a = randomBytes(200000, 31), b = randomBytes(200000, 32), c = randomBytes(200000, 33);
  Bytes data = b;
  for (const Bytes* part : {&a, &c, &a}) data.insert(data.end(), part->begin(), part->end());
  for (int level : {1, 2, 3}) {
    size_t packed = 0;
    const std::vector<Bytes> out = roundTrip(level, {data}, false, &packed);
    EXPECT_TRUE(out[0] == data) << "level " << level;
    EXPECT_LT(packed, 600000u + 3000u) << "level " << level;
  }
}

TEST(LzRoundTrip, SolidRunKeepsStateAcrossFiles) {
  const Bytes text = textLike(50000, 11);
  std::vector<Bytes> files = {text, Bytes{'a'}, text, records(20000, 12), Bytes(3, 'z'), text};
  for (int level = 1; level <= 5; ++level) {
    size_t solidSize = 0, plainSize = 0;
    const std::vector<Bytes> out = roundTrip(level, files, true, &solidSize);
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(out[i] == files[i]) << "file " << i << " level " << level;
    roundTrip(level, files, false, &plainSize);
    // The repeated text costs almost nothing the second and third time.
    EXPECT_LT(solidSize * 2, plainSize) << "level " << level;
  }
}

TEST(LzRoundTrip, InputInSmallPiecesGivesTheSameResult) {
  const Bytes data = shifting();
  const std::vector<Bytes> out = roundTrip(3, {data}, false, nullptr, 777);
  EXPECT_TRUE(out[0] == data);
}

TEST(LzRoundTrip, TextShrinks) {
  const Bytes text = textLike(500000, 21);
  size_t fast = 0, best = 0;
  roundTrip(1, {text}, false, &fast);
  roundTrip(5, {text}, false, &best);
  EXPECT_LT(fast, text.size() / 3);
  EXPECT_LE(best, fast);
}

}  // namespace
