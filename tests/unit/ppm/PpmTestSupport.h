// Shared pieces of the PPM tests: byte sources, sample data and a decoder of whole PPM streams
// that follows the escape codes the way the Unpacker's main loop does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unpack/PpmModel.h"
#include "unpack/PpmModelSteps.h"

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
  // The per-symbol registers the coding steps read and write.
  int& lastHit() { return m.lastHit; }
  uint32_t& found() { return m.found; }
  int32_t& hitRun() { return m.hitRun; }
  int highBit() const { return m.highBit; }
  int maskedCount() const { return m.maskedCount; }
  uint32_t lowCount() const { return m.lowCount; }
  uint32_t highCount() const { return m.highCount; }
  uint8_t mask(int symbol) const { return m.masks[symbol]; }
  uint8_t symbolOf(uint32_t st) const { return m.symbolOf(st); }
  uint8_t freqOf(uint32_t st) const { return m.freqOf(st); }
  uint32_t statesOf(uint32_t ctx) const { return m.statesOf(ctx); }
  void setCurrent(uint32_t ctx) { m.current = ctx; }
  uint32_t& top() { return m.top; }
  int& orderDrop() { return m.orderDrop; }
  int& escInit() { return m.escInit; }
  int& maskedCountRef() { return m.maskedCount; }
  int& highBitRef() { return m.highBit; }
  uint32_t& scale() { return m.scale; }
  PpmPool& pool() { return m.pool; }
  uint32_t parentOf(uint32_t ctx) const { return m.parentOf(ctx); }
  uint32_t nextOf(uint32_t st) const { return m.nextOf(st); }
  void setNext(uint32_t st, uint32_t next) { m.setNext(st, next); }
  void setFreq(uint32_t st, uint32_t freq) { m.setFreq(st, freq); }
  static uint32_t singleOf(uint32_t ctx) { return PpmModel::singleOf(ctx); }
  uint32_t rootState(int symbol) const {
    return m.statesOf(m.current) + 6 * static_cast<uint32_t>(symbol);
  }
  uint16_t& binaryProbRef(int row, int column) { return m.binaryProbs[row][column]; }
  SeeContext& seeRef(int row, int column) { return m.seeTable[row][column]; }
  SeeContext* seeDummy() { return &m.seeDummy; }
  // Appends a byte to the text area and returns its position.
  uint32_t appendText(uint8_t b) {
    m.ptr(m.pool.textPos)[0] = b;
    return m.pool.textPos++;
  }

  // A context under parent holding the given (symbol, freq) states, built in the pool the way the
  // model lays them out; totalFreq applies to two or more states. Returns the context.
  uint32_t makeContext(uint32_t parent, const std::vector<std::pair<uint8_t, uint8_t>>& states,
                       uint32_t totalFreq = 0) {
    uint32_t ctx = m.pool.allocContext();
    uint32_t n = static_cast<uint32_t>(states.size());
    m.setSymbolCount(ctx, n);
    m.setParent(ctx, parent);
    uint32_t st =
        n == 1 ? PpmModel::singleOf(ctx) : m.pool.allocUnits(static_cast<int>((n + 1) / 2));
    if (n != 1) {
      m.setStates(ctx, st);
      m.setTotalFreq(ctx, totalFreq);
    }
    for (const auto& s : states) {
      m.ptr(st)[0] = s.first;
      m.setFreq(st, s.second);
      m.setNext(st, 0);
      st += 6;
    }
    return ctx;
  }

  // The shared steps of the model, as the decoder and the encoder call them.
  void firstGuessHit(uint32_t ctx) { m.firstGuessHit(ctx, m.statesOf(ctx)); }
  void laterGuessHit(uint32_t ctx, uint32_t index, uint32_t sumThrough) {
    m.laterGuessHit(ctx, m.statesOf(ctx) + 6 * index, sumThrough);
  }
  void firstGuessEscape(uint32_t ctx, uint32_t sumAll) {
    m.firstGuessEscape(ctx, m.symbolCountOf(ctx), sumAll);
  }
  void binaryStep(uint32_t ctx, bool hit) {
    uint32_t saved = m.current;
    m.current = ctx;
    uint32_t st = PpmModel::singleOf(ctx);
    uint16_t* p = m.binaryProb(st);
    if (hit)
      m.binaryHit(st, p);
    else
      m.binaryMiss(st, p);
    m.current = saved;
  }
  SeeContext* makeEscapeFreq(uint32_t ctx, uint32_t unmasked, uint32_t* escFreq) {
    return m.makeEscapeFreq(ctx, unmasked, escFreq);
  }
  void maskedHit(uint32_t ctx, SeeContext* see, uint32_t st) { m.maskedHit(ctx, see, st); }
  void maskedEscape(uint32_t ctx, SeeContext* see) { m.maskedEscape(ctx, see); }
  void rescale(uint32_t ctx) { m.rescale(ctx); }
  uint32_t buildSuccessors(bool skip, uint32_t p1) { return m.buildSuccessors(skip, p1); }
  bool afterSymbol() { return m.afterSymbol(); }

  // The column of binaryProbs the binary context ctx reads next.
  int binaryColumn(uint32_t ctx) {
    uint32_t saved = m.current;
    m.current = ctx;
    const uint16_t* p = m.binaryProb(PpmModel::singleOf(ctx));
    m.current = saved;
    return static_cast<int>((p - &m.binaryProbs[0][0]) % 64);
  }

  bool masksClear() const {
    for (uint8_t v : m.masks)
      if (v != 0) return false;
    return true;
  }
};

// Text with the statistics of prose: words from a small vocabulary, punctuation and lines.
inline std::vector<uint8_t> sampleText(size_t size, uint32_t seed) {
  static const char* words[] = {"the",    "model",  "context",   "of",    "and",     "a",
                                "symbol", "escape", "frequency", "order", "in",      "pool",
                                "to",     "is",     "decoder",   "range", "with",    "for",
                                "state",  "text",   "binary",    "table", "restart", "unit"};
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
inline bool decodePpmFile(PpmModel& model, PpmByteSource& in, int& escape,
                          std::vector<uint8_t>& out, int* restarts = nullptr) {
  if (!model.startPpmBlock(in, escape)) return false;
  uint32_t lastText = model.memory().textPos;
  for (;;) {
    int c = model.decodePpmSymbol();
    if (restarts && model.memory().textPos < lastText && lastText - model.memory().textPos > 1)
      ++*restarts;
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
