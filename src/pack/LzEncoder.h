// The LZ compressor: turns bytes into the LZ blocks the Unpacker decodes (Huffman-coded
// literals and matches over a 4 MiB window, repeated distances, the repeat-last-match code,
// the low-distance repeat), one file after another, solid or not.
//
// Use: construct with a level (1 fastest .. 5 smallest), then per file beginFile, encode the
// bytes in any pieces, finishFile. With solid = true the next file continues the window, the
// tables, the distances and the low-bits state exactly as the decoder carries them over.
//
// Two doors for the other encoders of the packer:
//  - filters: addFilterRecord queues the bytes of a filter record to be sent (symbol 257 and
//    the record, as the decoder's record reader takes them) just before the symbol that codes
//    the given input position; the data handed to encode is then the filtered data.
//  - method choice: the encoder is a StreamEncoder, so the packer can put the PPM encoder in
//    its place per file or per solid run (MethodChoice.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/StreamEncoder.h"

struct LzMatchFinder;
struct LzBlockCoder;
struct LzEncoderState;

// One way to code the bytes at a position, as the parser found it.
struct Candidate {
  uint32_t len = 0;
  uint32_t dist = 0;
  uint16_t sym = 0;  // the code it would be sent with
  int gain = 0;      // bits saved against literals
};

// The tuning of one level.
struct LzLevelParams {
  int chainDepth;   // match candidates tried per position
  int niceLength;   // a match this long is taken without looking further
  int lazySteps;    // 0 greedy, 1 lazy, 2 two-step lazy, 3 price-driven optimal parse
  uint32_t window;  // largest distance used (at most 4 MiB)
  int blockTokens;  // tokens per block before a split is considered
};
LzLevelParams lzLevelParams(int level);

class LzEncoder : public StreamEncoder {
 public:
  explicit LzEncoder(int level);
  ~LzEncoder() override;
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  bool beginFile(PackedSink& sink, bool solid) override;
  bool encode(const uint8_t* data, size_t size) override;
  bool finishFile() override;
  uint8_t methodByte() const override;

  // Sends record (its bytes as the decoder's filter-record reader takes them after symbol 257)
  // before the symbol that codes input byte position (counted from the start of the current
  // file). Positions must come in increasing order and not behind data already coded.
  void addFilterRecord(uint64_t position, const uint8_t* record, size_t size);

  int level() const { return level_; }

 private:
  void compressPending(bool final);

  int level_;
  LzLevelParams params_;
  std::unique_ptr<LzMatchFinder> finder_;
  std::unique_ptr<LzBlockCoder> coder_;
  std::unique_ptr<LzEncoderState> state_;
  PackedSink* sink_ = nullptr;
  uint64_t fileStart_ = 0;  // stream position of the current file's first byte
  uint32_t misses_ = 0;     // positions in a row without a match (see SkipAfter)
  // The search result of the position after the current one, made by a lazy step that chose
  // to wait for it.
  struct Ahead {
    bool valid = false;
    uint64_t pos = 0;
    uint32_t maxLen = 0;
    uint32_t prices = 0;  // the coder's price version the search used
    Candidate found;
  } ahead_;
};
