// The back half of the LZ encoder: collects the parser's tokens, cuts them into blocks where
// the statistics change, builds each block's length-limited Huffman tables, sends them as
// changes to the previous set, and writes the coded tokens. It mirrors the decoder's state
// that the bit stream depends on: the previous code lengths, whether they stay valid into the
// next solid file, and the low-distance repeat.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/BitWriter.h"
#include "pack/LzSymbols.h"
#include "pack/StreamEncoder.h"

// One coded unit, already resolved against the decoder's distance state by the parser.
// Eight bytes: a block holds up to a million of them.
struct LzToken {
  uint16_t sym;   // main-table symbol
  uint16_t len;   // match length (repeat and long codes; at most MaxLongLength)
  uint32_t dist;  // distance (short and long codes); record index for SymFilter
};
static_assert(sizeof(LzToken) == 8, "tokens are packed");
static_assert(MaxLongLength <= 0xFFFF && MaxRepeatLength <= 0xFFFF, "lengths fit a token");

// What symbols cost in the tables last sent, for the parser's choices (in bits).
struct LzPrices {
  uint8_t main[MainSymbols];
  uint8_t dist[DistanceSymbols];
  uint8_t rep[RepeatLengthSymbols];
  uint8_t low[LowDistanceSymbols];
};

struct LzBlockCoder {
  explicit LzBlockCoder(int segmentTokens);

  // A non-solid start: the decoder forgets its tables.
  void resetState();
  // Starts a file's stream; solid keeps the tables of the previous file usable.
  void beginFile(PackedSink* sink, bool solid);
  void add(const LzToken& t) {
    tokens_.push_back(t);
    if (tokens_.size() - segmentStart_ >= static_cast<size_t>(segmentTokens_)) closeSegment();
  }
  // The same as add for each of n literals.
  void addLiterals(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const size_t room = static_cast<size_t>(segmentTokens_) - (tokens_.size() - segmentStart_);
      const size_t k = std::min(n, room);
      // No reallocation: the constructor reserved room for the largest block.
      for (size_t i = 0; i < k; ++i) tokens_.push_back(LzToken{bytes[i], 0, 0});
      bytes += k;
      n -= k;
      if (k == room) closeSegment();
    }
  }
  // Keeps the bytes of a filter record; the returned index goes into the SymFilter token.
  uint32_t addFilterRecord(const uint8_t* bytes, size_t size);
  // Everything left, the end-of-file code, the last byte; false when the sink failed.
  bool finishFile();
  bool sinkFailed() const { return sinkFailed_; }

  LzPrices prices;
  // Changes whenever prices do.
  uint32_t pricesVersion() const { return pricesVersion_; }

 private:
  struct Histogram {
    uint32_t main[MainSymbols];
    uint32_t dist[DistanceSymbols];
    uint32_t rep[RepeatLengthSymbols];
  };
  void closeSegment();
  void countTokens(size_t begin, size_t end, Histogram& h) const;
  // Codes tokens [0, end) as a block; counted holds their histogram.
  void emitBlock(size_t end, const Histogram& counted);
  void resolveLowSymbols(size_t begin, size_t end, uint32_t saved, int repeat,
                         std::vector<int8_t>& low) const;
  void writeTables(BitWriter& w, const uint8_t* lengths, bool delta) const;
  void writeTokens(size_t begin, size_t end, const std::vector<int8_t>& low);
  void writeSymbol(const uint16_t* codes, const uint8_t* lengths, uint32_t sym) {
    out_.put(codes[sym], lengths[sym]);
  }
  void updatePrices();
  void drain();

  int segmentTokens_;
  uint32_t pricesVersion_ = 0;
  PackedSink* sink_ = nullptr;
  bool sinkFailed_ = false;
  BitWriter out_;
  std::vector<LzToken> tokens_;
  size_t segmentStart_ = 0;
  Histogram blockHist_;
  bool blockHistEmpty_ = true;
  std::vector<std::vector<uint8_t>> filterRecords_;

  // Decoder mirror.
  uint8_t lengths_[TableLengthCount];  // the decoder's previousLengths
  uint16_t codes_[TableLengthCount];
  bool tablesValid_ = false;  // the decoder enters the next file with these tables
  bool blockOpen_ = false;    // a block of this file is being written (256 ends it)
  bool fileHasBlock_ = false;
  uint32_t savedLowBits_ = 0;
  int lowBitsRepeat_ = 0;
};
