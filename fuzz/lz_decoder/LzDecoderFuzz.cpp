// Feeds arbitrary bytes to the Unpacker as the packed data of two files, the second solid, so
// that corrupt tables, symbols, filter records and PPM blocks all meet the decoder with state
// carried over. The decoder must neither crash nor hang.
#include <cstdint>
#include <cstring>

#include "unpack/Unpacker.h"

namespace {

// Serves the input in pieces of a size chosen by the input itself, so that refills happen at
// every possible position.
class FuzzIo : public UnpackIo {
 public:
  FuzzIo(const uint8_t* data, size_t size, int chunk) : data_(data), size_(size), chunk_(chunk) {}
  int readPacked(uint8_t* buffer, int count) override {
    size_t left = size_ - pos_;
    size_t n = left < size_t(count) ? left : size_t(count);
    if (n > size_t(chunk_)) n = size_t(chunk_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    // Touch every byte so that the sanitizers see any handed-out memory that is not valid.
    for (size_t i = 0; i < count; i++) checksum += buffer[i];
    written += count;
  }
  void restart() { pos_ = 0; }
  size_t written = 0;
  uint32_t checksum = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  int chunk = 16 << (control & 7);
  int version = (control & 8) ? 36 : 29;
  int64_t target = 1 + (int64_t(data[1]) << 12);
  FuzzIo io(data + 2, size - 2, chunk);
  Unpacker unpacker(io);
  unpacker.init();
  for (int file = 0; file < 2; file++) {
    io.restart();
    io.written = 0;
    unpacker.targetSize = target;
    unpacker.unpack(version, file > 0);
  }
  return 0;
}
