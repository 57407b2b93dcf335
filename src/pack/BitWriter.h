// Bits out most significant first, as the decoder's bit reader takes them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class BitWriter {
 public:
  // n = 0..25 bits of value, top bit first. Whole 32-bit words leave the accumulator at once;
  // up to 31 bits wait in it.
  void put(uint32_t value, int n) {
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      const uint32_t w = static_cast<uint32_t>(acc_ >> count_);
      if (size_ + 4 > buf_.size()) grow();
      const uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      std::memcpy(buf_.data() + size_, b, 4);
      size_ += 4;
    }
  }
  // Pads to a whole byte and moves every waiting byte out of the accumulator.
  void alignToByte() {
    if (count_ & 7) put(0, 8 - (count_ & 7));
    while (count_ >= 8) {
      count_ -= 8;
      if (size_ + 1 > buf_.size()) grow();
      buf_[size_++] = static_cast<uint8_t>(acc_ >> count_);
    }
  }
  size_t bitCount() const { return size_ * 8 + static_cast<size_t>(count_); }
  // The whole bytes written so far (bits still in the accumulator follow later).
  const uint8_t* data() const { return buf_.data(); }
  size_t size() const { return size_; }
  void clearBytes() { size_ = 0; }

 private:
  void grow() { buf_.resize(buf_.size() < 4096 ? 8192 : buf_.size() * 2); }

  uint64_t acc_ = 0;
  int count_ = 0;
  size_t size_ = 0;
  std::vector<uint8_t> buf_;
};
