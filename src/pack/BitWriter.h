// Bits out most significant first, as the decoder's bit reader takes them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // n = 0..25 bits of value, top bit first.
  void put(uint32_t value, int n) {
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  void alignToByte() {
    if (count_) put(0, 8 - count_);
  }
  size_t bitCount() const { return bytes_.size() * 8 + static_cast<size_t>(count_); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Hands out the whole bytes written so far; a partial byte stays.
  void takeWholeBytes(std::vector<uint8_t>& out) {
    out.swap(bytes_);
    bytes_.clear();
  }

 private:
  uint64_t acc_ = 0;
  int count_ = 0;
  std::vector<uint8_t> bytes_;
};
