// The encoder and the decoder share one model, so a round trip checks the range coder, the
// escape codes, the block headers and that both sides drive the model identically, including
// restarts when the pool runs out. Through the Unpacker it checks the stream layout it reads.
#include <gtest/gtest.h>

#include "PpmTestSupport.h"
#include "pack/PpmEncoder.h"
#include "unpack/Unpacker.h"

namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> data;
  int order;
  int mb;
  int minCopy;
};

std::vector<uint8_t> repeatedChunks(size_t size) {
  std::vector<uint8_t> chunk = sampleText(3000, 9);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), 700, ' ');
    std::vector<uint8_t> noise = randomBytes(40, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), noise.begin(), noise.end());
  }
  out.resize(size);
  return out;
}

std::vector<Case> cases() {
  std::vector<Case> v;
  v.push_back({"empty", {}, 6, 1, 0});
  v.push_back({"one byte", {0x41}, 6, 1, 0});
  v.push_back({"text order 2", sampleText(200000, 1), 2, 1, 0});
  v.push_back({"text order 6", sampleText(300000, 2), 6, 4, 0});
  v.push_back({"text order 64", sampleText(200000, 3), 64, 16, 0});
  // Random bytes escape down to the root all the time, wrapping the mask stamp again and again.
  v.push_back({"random order 4", randomBytes(150000, 4), 4, 2, 0});
  std::vector<uint8_t> escapes(5000, 2);  // every byte is the default escape byte
  v.push_back({"all escape bytes", escapes, 6, 1, 0});
  v.push_back({"copies", repeatedChunks(400000), 8, 4, 32});
  return v;
}

TEST(PpmRoundTrip, ModelAndRangeCoder) {
  for (const Case& c : cases()) {
    PpmEncoderParams params;
    params.order = c.order;
    params.memoryMb = c.mb;
    params.minCopy = c.minCopy;
    PpmEncoder encoder(params);
    std::vector<uint8_t> packed;
    encoder.encodeStream(c.data.data(), c.data.size(), false, packed);
    PpmModel model;
    MemoryByteSource in(packed);
    int escape = 2;
    std::vector<uint8_t> out;
    ASSERT_TRUE(decodePpmFile(model, in, escape, out)) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
    // The decoder takes exactly the bytes the encoder wrote.
    EXPECT_EQ(in.pos, packed.size()) << c.name;
    if (c.name == std::string("text order 6")) {
      EXPECT_LT(packed.size(), c.data.size() / 4);
    }
  }
}

TEST(PpmRoundTrip, MaskStampWrapsAndClearsTheMasks) {
  // Random bytes at order 2 end most symbols with a hit after exclusions, which advances the
  // stamp; when it wraps past 255 the masks must be cleared before the next symbol.
  std::vector<uint8_t> data = randomBytes(20000, 5);
  PpmEncoderParams params;
  params.order = 2;
  params.memoryMb = 1;
  PpmEncoder encoder(params);
  std::vector<uint8_t> packed;
  encoder.encodeStream(data.data(), data.size(), false, packed);
  PpmModel model;
  PpmModelProbe probe{model};
  MemoryByteSource in(packed);
  int escape = 2;
  ASSERT_TRUE(model.startPpmBlock(in, escape));
  int wraps = 0;
  uint8_t previous = probe.maskStamp();
  for (size_t i = 0; i < data.size(); i++) {
    int c = model.decodePpmSymbol();
    ASSERT_GE(c, 0);
    if (c == escape) {
      ASSERT_EQ(model.decodePpmSymbol(), 1);
    }
    uint8_t stamp = probe.maskStamp();
    ASSERT_NE(stamp, 0);
    if (previous == 255 && stamp == 1) {
      wraps++;
      EXPECT_TRUE(probe.masksClear());
    }
    previous = stamp;
  }
  EXPECT_GE(wraps, 2);
}

TEST(PpmRoundTrip, PoolExhaustionRestartsMidBlock) {
  // 1 MiB holds far less than this much varied text at order 16, so the model starts over
  // several times inside the block; no byte may be lost across a restart.
  std::vector<uint8_t> data = randomBytes(60000, 7);
  std::vector<uint8_t> text = sampleText(1500000, 8);
  data.insert(data.end(), text.begin(), text.end());
  PpmEncoderParams params;
  params.order = 16;
  params.memoryMb = 1;
  PpmEncoder encoder(params);
  std::vector<uint8_t> packed;
  encoder.encodeStream(data.data(), data.size(), false, packed);
  PpmModel model;
  MemoryByteSource in(packed);
  int escape = 2, restarts = 0;
  std::vector<uint8_t> out;
  ASSERT_TRUE(decodePpmFile(model, in, escape, out, &restarts));
  EXPECT_GE(restarts, 2);
  EXPECT_EQ(out, data);
}

TEST(PpmRoundTrip, SolidFilesContinueModelAndEscape) {
  std::vector<uint8_t> first = sampleText(50000, 10);
  std::vector<uint8_t> second = sampleText(50000, 11);
  second.push_back(0x7E);
  PpmEncoder encoder(PpmEncoderParams{});
  std::vector<uint8_t> p1, p2, p2fresh;
  encoder.encodeStream(first.data(), first.size(), false, p1);
  encoder.encodeStream(second.data(), second.size(), true, p2);
  PpmEncoder alone(PpmEncoderParams{});
  alone.encodeStream(second.data(), second.size(), false, p2fresh);
  EXPECT_EQ(p2[0] & 0x20, 0);            // no new model
  EXPECT_LT(p2.size(), p2fresh.size());  // the carried model knows the words already

  PpmModel model;
  int escape = 2;
  std::vector<uint8_t> out1, out2;
  MemoryByteSource in1(p1), in2(p2);
  ASSERT_TRUE(decodePpmFile(model, in1, escape, out1));
  ASSERT_TRUE(decodePpmFile(model, in2, escape, out2));
  EXPECT_EQ(out1, first);
  EXPECT_EQ(out2, second);
}

TEST(PpmRoundTrip, TruncatedOrDamagedStreamsEndInMinusOne) {
  std::vector<uint8_t> data = sampleText(20000, 12);
  PpmEncoder encoder(PpmEncoderParams{});
  std::vector<uint8_t> packed;
  encoder.encodeStream(data.data(), data.size(), false, packed);

  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  PpmModel model;
  MemoryByteSource in(truncated);
  int escape = 2;
  std::vector<uint8_t> out;
  EXPECT_FALSE(decodePpmFile(model, in, escape, out));
  EXPECT_LT(out.size(), data.size());

  // Damage anywhere must give either wrong bytes or -1, and never a crash (the sanitizer build
  // and the fuzz target watch the memory side).
  for (size_t at = 6; at < packed.size(); at += packed.size() / 37 + 1) {
    std::vector<uint8_t> bad = packed;
    bad[at] ^= 0x5A;
    PpmModel m2;
    MemoryByteSource bin(bad);
    int esc2 = 2;
    std::vector<uint8_t> got;
    bool ok = decodePpmFile(m2, bin, esc2, got);
    EXPECT_TRUE(!ok || got != data) << at;
    m2.resetPpmMinimal();
  }
}

struct PieceSink final : PackedSink {
  std::vector<uint8_t> bytes;
  int calls = 0;
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    calls++;
    return true;
  }
};

TEST(PpmRoundTrip, StreamingInSmallPiecesMatchesOneShot) {
  // Past the sample that picks the escape byte and past the history the encoder keeps, fed in
  // small pieces: the stream must be the very one of a single call, handed on in chunks.
  std::vector<uint8_t> data = sampleText(10u << 20, 17);
  std::vector<uint8_t> tail = repeatedChunks(1u << 20);  // copies after the history moved
  data.insert(data.end(), tail.begin(), tail.end());
  data[9u << 20] = 0x02;
  PpmEncoderParams params;
  params.minCopy = 64;
  PpmEncoder oneShot(params);
  std::vector<uint8_t> expected;
  oneShot.encodeStream(data.data(), data.size(), false, expected);

  PpmEncoder streaming(params);
  PieceSink sink;
  ASSERT_TRUE(streaming.beginFile(sink, false));
  for (size_t at = 0; at < data.size(); at += 4093) {
    size_t n = data.size() - at < 4093 ? data.size() - at : 4093;
    ASSERT_TRUE(streaming.encode(data.data() + at, n));
  }
  ASSERT_TRUE(streaming.finishFile());
  EXPECT_GT(sink.calls, 1);
  EXPECT_TRUE(sink.bytes == expected);

  PpmModel model;
  MemoryByteSource in(sink.bytes);
  int escape = 2;
  std::vector<uint8_t> out;
  ASSERT_TRUE(decodePpmFile(model, in, escape, out));
  EXPECT_TRUE(out == data);
}

// A pipe over memory for the Unpacker.
struct MemoryPipe final : UnpackIo {
  std::vector<uint8_t> packed;
  size_t pos = 0;
  std::vector<uint8_t> out;
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = packed.size() - pos < size_t(count) ? packed.size() - pos : size_t(count);
    std::memcpy(buffer, packed.data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    out.insert(out.end(), buffer, buffer + count);
  }
};

TEST(PpmThroughUnpacker, FilesOfASolidRun) {
  // Beyond one 4 MiB window, with many copies of up to 287 bytes: the flush before a copy
  // must leave room for the whole copy.
  std::vector<std::vector<uint8_t>> files = {repeatedChunks(5u << 20), sampleText(100000, 13), {}};
  PpmEncoderParams params;
  params.order = 6;
  params.memoryMb = 8;
  params.minCopy = 32;
  PpmEncoder encoder(params);
  MemoryPipe pipe;
  Unpacker unpacker(pipe);
  unpacker.init();
  for (size_t i = 0; i < files.size(); i++) {
    pipe.packed.clear();
    pipe.pos = 0;
    pipe.out.clear();
    encoder.encodeStream(files[i].data(), files[i].size(), i > 0, pipe.packed);
    unpacker.targetSize = static_cast<int64_t>(files[i].size());
    unpacker.unpack(29, i > 0);
    ASSERT_EQ(pipe.out.size(), files[i].size()) << i;
    EXPECT_TRUE(pipe.out == files[i]) << i;
  }
}

TEST(PpmThroughUnpacker, CorruptStreamResetsAndEnds) {
  std::vector<uint8_t> data = sampleText(200000, 14);
  PpmEncoder encoder(PpmEncoderParams{});
  MemoryPipe pipe;
  encoder.encodeStream(data.data(), data.size(), false, pipe.packed);
  for (size_t i = 100; i < pipe.packed.size(); i += 97) pipe.packed[i] ^= 0xFF;
  Unpacker unpacker(pipe);
  unpacker.init();
  unpacker.targetSize = static_cast<int64_t>(data.size());
  unpacker.unpack(29, false);
  EXPECT_TRUE(pipe.out != data);
  EXPECT_LE(pipe.out.size(), data.size());
}

TEST(PpmEncoderChoice, TextIsRecognised) {
  std::vector<uint8_t> text = sampleText(4096, 15);
  std::vector<uint8_t> binary = randomBytes(4096, 16);
  std::vector<uint8_t> padded = text;
  padded.insert(padded.end(), 1500, 0);  // an archive of text files
  EXPECT_TRUE(PpmEncoder::suitsData(text.data(), text.size()));
  EXPECT_TRUE(PpmEncoder::suitsData(padded.data(), padded.size()));
  EXPECT_FALSE(PpmEncoder::suitsData(binary.data(), binary.size()));
  EXPECT_EQ(PpmEncoder::representableOrder(17), 16);
  EXPECT_EQ(PpmEncoder::representableOrder(18), 19);
  EXPECT_EQ(PpmEncoder::representableOrder(100), 64);
  EXPECT_EQ(PpmEncoder::representableOrder(1), 2);
}

}  // namespace
