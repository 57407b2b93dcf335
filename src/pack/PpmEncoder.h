// The PPM compressor: drives the decoder's own context model (unpack/PpmModel) with a range
// encoder, so that what it writes is exactly what the Unpacker's PPM mode reads. Each file's
// stream is one PPM block: its header (a new model, or the model of the previous file of a
// solid run), the symbols with the escape codes for the escape byte itself and for long
// copies, and the end-of-file code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/StreamEncoder.h"
#include "unpack/PpmModel.h"

struct PpmEncoderParams {
  int order = 6;      // 2..64; rounded to an order the block header can express
  int memoryMb = 16;  // 1..256
  int level = 3;      // -m1 .. -m5, only for the method byte
  // Repeats at least this long are sent as copies (escape 4 / 5); 0 sends none.
  int minCopy = 0;
};

// The carry-less range encoder matching the decoder's normalisation exactly.
class PpmRangeEncoder {
 public:
  void start(std::vector<uint8_t>* out) {
    out_ = out;
    low_ = 0;
    range_ = 0xFFFFFFFFu;
  }
  void encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    range_ /= scale;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void encodeShift(uint32_t lowCount, uint32_t highCount, uint32_t bits) {
    range_ >>= bits;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
        if (range_ >= (1u << 15)) return;
        range_ = (0u - low_) & ((1u << 15) - 1);
      }
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  void flush() {
    for (int i = 0; i < 4; i++) {
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  std::vector<uint8_t>* out_ = nullptr;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

class PpmEncoder final : public StreamEncoder {
 public:
  explicit PpmEncoder(const PpmEncoderParams& params);

  bool beginFile(PackedSink& sink, bool solid) override;
  bool encode(const uint8_t* data, size_t size) override;
  bool finishFile() override;
  uint8_t methodByte() const override;

  // Whether data that begins with sample looks like text, where PPM beats LZ.
  static bool suitsData(const uint8_t* sample, size_t size);
  // The order the block header can carry that is nearest to the one asked for.
  static int representableOrder(int order);
  // The shortest repeat worth a copy code for a model of this order.
  static int copyThreshold(int order);

  // A whole file's packed stream into out (tests and benchmarks).
  void encodeStream(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);

  // One model symbol through the range encoder; false only for a broken model.
  bool encodeSymbol(int symbol);

 private:
  int chooseEscape(const uint8_t* data, size_t size) const;
  size_t findCopy(const uint8_t* data, size_t size, size_t pos, uint32_t* distance);
  void writeBlockHeader(bool newModel, int escape, std::vector<uint8_t>& out);
  void startBlock();
  void encodeUpTo(size_t limit);
  bool drain();

  PpmEncoderParams params_;
  PpmModel model_;
  PpmRangeEncoder coder_;
  bool haveModel_ = false;
  int escape_ = 2;
  bool failed_ = false;

  PackedSink* sink_ = nullptr;
  bool solid_ = false;
  bool started_ = false;         // the current file's block header is out
  std::vector<uint8_t> window_;  // history and bytes not yet encoded, of the current file
  size_t windowPos_ = 0;         // next byte of window_ to encode
  uint64_t dropped_ = 0;         // bytes of the current file dropped from window_
  std::vector<uint8_t> packed_;  // packed bytes not yet handed to the sink
  std::vector<uint32_t> hashHead_;
};

// The parameters for a packing level (1..5), with order and memory overridden where not 0.
PpmEncoderParams ppmParamsForLevel(int level, int order, int memoryMb);

// The encoder the packer's method choice builds for PPM.
std::unique_ptr<StreamEncoder> createPpmEncoder(int level, int order, int memoryMb);
