// Shared pieces of the PPM tests: byte sources, sample data and a decoder of whole PPM streams
// that follows the escape codes the way the Unpacker's main loop does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpack/PpmModel.h"

struct MemoryByteSource final : PpmByteSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  MemoryByteSource(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
  int nextByte() override { return pos < size ? data[pos++] : -1; }
};

// Reaches into the model for checks of its tables and for planting broken records.
struct PpmModelProbe {
  PpmModel& m;
  uint32_t current() const { return m.current; }
  uint32_t symbolCount(uint32_t ctx) const { return m.symbolCountOf(ctx); }
  uint32_t totalFreq(uint32_t ctx) const { return m.totalFreqOf(ctx); }
  void setTotalFreq(uint32_t ctx, uint32_t v) { m.setTotalFreq(ctx, v); }
  void setStates(uint32_t ctx, uint32_t v) { m.setStates(ctx, v); }
  uint16_t binaryProb(int row, int column) const { return m.binaryProbs[row][column]; }
  SeeContext see(int row, int column) const { return m.seeTable[row][column]; }
  int hitRunStart() const { return m.hitRunStart; }
  uint8_t maskStamp() const { return m.maskStamp; }
  bool masksClear() const {
    for (uint8_t v : m.masks)
      if (v != 0) return false;
    return true;
  }
};

// Text with the statistics of prose: words from a small vocabulary, punctuation and lines.
inline std::vector<uint8_t> sampleText(size_t size, uint32_t seed) {
  static const char* words[] = {"the", "model", "context", "of", "and", "a", "symbol", "escape",
                                "frequency", "order", "in", "pool", "to", "is", "decoder", "range",
                                "with", "for", "state", "text", "binary", "table", "restart", "unit"};
  std::vector<uint8_t> out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::string w = words[x % 24];
    if (x % 7 == 0) w[0] = static_cast<char>(w[0] - 32);
    out.insert(out.end(), w.begin(), w.end());
    out.push_back((x >> 8) % 11 == 0 ? '\n' : (x >> 8) % 13 == 0 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 11);
  }
  return out;
}

// Decodes one file's PPM stream (a block header and symbols up to the end-of-file code), with the
// escape codes of the main loop. Returns false on a -1 or a failed header.
inline bool decodePpmFile(PpmModel& model, PpmByteSource& in, int& escape, std::vector<uint8_t>& out,
                          int* restarts = nullptr) {
  if (!model.startPpmBlock(in, escape)) return false;
  uint32_t lastText = model.memory().textPos;
  for (;;) {
    int c = model.decodePpmSymbol();
    if (restarts && model.memory().textPos < lastText && lastText - model.memory().textPos > 1) ++*restarts;
    lastText = model.memory().textPos;
    if (c < 0) return false;
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int n = model.decodePpmSymbol();
    if (n < 0) return false;
    if (n == 2) return true;
    if (n == 0) {
      if (!model.startPpmBlock(in, escape)) return false;
    } else if (n == 4 || n == 5) {
      int b[4] = {0, 0, 0, 0};
      for (int i = 0; i < (n == 4 ? 4 : 1); i++)
        if ((b[i] = model.decodePpmSymbol()) < 0) return false;
      size_t length = n == 4 ? b[3] + 32 : b[0] + 4;
      size_t distance = n == 4 ? ((b[0] << 16) | (b[1] << 8) | b[2]) + 2 : 1;
      if (distance > out.size()) return false;
      for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<uint8_t>(escape));
    }
  }
}
