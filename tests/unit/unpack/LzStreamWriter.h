// Hand-made packed streams for the decoder tests: an MSB-first bit writer, canonical codes
// computed from code lengths, and a writer of LZ symbols that also keeps the bytes the decoder
// must produce (a plain byte-by-byte model of the window).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/LzFormat.h"
#include "unpack/UnpackIo.h"

class StreamBitWriter {
 public:
  void put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) putBit((value >> i) & 1);
  }
  void putBit(uint32_t bit) {
    if (used_ == 0) bytes.push_back(0);
    if (bit) bytes.back() |= uint8_t(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
  void alignToByte() { used_ = 0; }
  void putByte(uint8_t b) { put(b, 8); }
  uint64_t bitCount() const { return bytes.size() * 8 - (used_ ? 8 - used_ : 0); }

  std::vector<uint8_t> bytes;

 private:
  uint32_t used_ = 0;
};

// Codes as the decoder's limit tables assign them: lengths ascending, symbols ascending within
// a length, each length starting where the shorter ones end.
struct CodeBook {
  std::vector<uint32_t> code;
  std::vector<uint8_t> length;

  CodeBook() = default;
  CodeBook(const uint8_t* lengths, uint32_t n) : code(n), length(lengths, lengths + n) {
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; i++) count[lengths[i] & 15]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t start = 0;
    for (uint32_t len = 1; len < 16; len++) {
      start = (start + count[len - 1]) << 1;
      next[len] = start;
    }
    for (uint32_t i = 0; i < n; i++)
      if (lengths[i]) code[i] = next[lengths[i]]++;
  }
  void put(StreamBitWriter& w, uint32_t symbol) const { w.put(code[symbol], length[symbol]); }
};

// Lengths used by default: every symbol of every table is codable.
struct TableSet {
  uint8_t lengths[404];
  TableSet() {
    std::memset(lengths, 9, 299);       // main: 299 of 512 codes
    std::memset(lengths + 299, 6, 60);  // distance slots
    std::memset(lengths + 359, 5, 17);  // low distance bits
    std::memset(lengths + 376, 5, 28);  // repeat lengths
  }
};

class LzStreamWriter {
 public:
  // Block header and tables. With delta, lengths are sent as changes to `previous` (the
  // decoder's store); the pre-table has every code length 5.
  void tables(const TableSet& set, bool delta = false, const uint8_t* previous = nullptr) {
    w.alignToByte();
    w.put(0, 1);
    w.put(delta ? 1 : 0, 1);
    uint8_t pre[20];
    std::memset(pre, 5, sizeof pre);
    for (int i = 0; i < 20; i++) w.put(5, 4);
    CodeBook preCodes(pre, 20);
    for (int i = 0; i < 404; i++) {
      uint8_t base = delta && previous ? previous[i] : 0;
      preCodes.put(w, (set.lengths[i] - base) & 15);
    }
    main = CodeBook(set.lengths, 299);
    dist = CodeBook(set.lengths + 299, 60);
    low = CodeBook(set.lengths + 359, 17);
    rep = CodeBook(set.lengths + 376, 28);
  }

  void literal(uint8_t b) {
    main.put(w, b);
    expected.push_back(b);
  }

  // A long match (codes 271..298). lowRepeat sends symbol 16 of the low-distance table instead
  // of the low bits; noLow sends nothing (the decoder is inside a run of repeated low bits).
  enum LowBits { SendLow, SendRepeat, SendNothing };
  void longMatch(uint32_t length, uint32_t distance, LowBits lowMode = SendLow) {
    uint32_t l = length - 3 - (distance >= 0x2000) - (distance >= 0x40000);
    uint32_t k = 27;
    while (kLzSlots.lengthBase[k] > l) k--;
    main.put(w, 271 + k);
    if (kLzSlots.lengthBits[k]) w.put(l - kLzSlots.lengthBase[k], kLzSlots.lengthBits[k]);
    uint32_t d = 59;
    while (kLzSlots.distanceBase[d] > distance - 1) d--;
    dist.put(w, d);
    uint32_t extra = distance - 1 - kLzSlots.distanceBase[d];
    uint32_t bits = kLzSlots.distanceBits[d];
    if (d <= 9) {
      if (bits) w.put(extra, bits);
    } else {
      if (bits > 4) w.put(extra >> 4, bits - 4);
      if (lowMode == SendLow) low.put(w, extra & 15);
      if (lowMode == SendRepeat) low.put(w, 16);
    }
    pushRecent(distance);
    copy(length, distance);
  }

  void shortMatch(uint32_t distance) {
    uint32_t k = 7;
    while (kLzSlots.shortBase[k] > distance - 1) k--;
    main.put(w, 263 + k);
    w.put(distance - 1 - kLzSlots.shortBase[k], kLzSlots.shortBits[k]);
    pushRecent(distance);
    copy(2, distance);
  }

  void repeatMatch(uint32_t r, uint32_t length) {
    main.put(w, 259 + r);
    uint32_t l = length - 2;
    uint32_t k = 27;
    while (kLzSlots.lengthBase[k] > l) k--;
    rep.put(w, k);
    if (kLzSlots.lengthBits[k]) w.put(l - kLzSlots.lengthBase[k], kLzSlots.lengthBits[k]);
    uint32_t distance = recent[r];
    for (uint32_t i = r; i > 0; i--) recent[i] = recent[i - 1];
    recent[0] = distance;
    copy(length, distance);
  }

  void repeatLast(uint32_t length, uint32_t distance) {  // code 258; the caller knows the match
    main.put(w, 258);
    if (length) copy(length, distance);
  }

  // End of block: new tables in the same file (1), or the end of the file with (01) or
  // without (00) new tables for the next one.
  void endNewTables() {
    main.put(w, 256);
    w.put(1, 1);
  }
  void endFile(bool newTablesNext) {
    main.put(w, 256);
    w.put(newTablesNext ? 1 : 0, 2);
  }

  // Code 257 with the record bytes, length field chosen as the format allows.
  void filterRecord(uint8_t first, const std::vector<uint8_t>& body) {
    main.put(w, 257);
    uint32_t n = uint32_t(body.size());
    first &= 0xF8;
    if (n <= 6) {
      w.putByte(uint8_t(first | (n - 1)));
    } else if (n <= 262) {
      w.putByte(uint8_t(first | 6));
      w.putByte(uint8_t(n - 7));
    } else {
      w.putByte(uint8_t(first | 7));
      w.put(n, 16);
    }
    for (uint8_t b : body) w.putByte(b);
  }

  // Margin so that the decoder's look-ahead past the last symbol reads defined bytes.
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> out = w.bytes;
    out.resize(out.size() + 32, 0);
    return out;
  }

  void pushRecent(uint32_t distance) {
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = distance;
  }
  void copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) {
      size_t at = expected.size();
      expected.push_back(distance <= at ? expected[at - distance] : 0);
    }
  }

  StreamBitWriter w;
  CodeBook main, dist, low, rep;
  uint32_t recent[4] = {};
  std::vector<uint8_t> expected;
};

// Packed bytes from memory, handed out in chunks of a chosen size; restored bytes collected.
class MemoryIo : public UnpackIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> packed = {}, int chunk = 1 << 30)
      : input(std::move(packed)), chunk_(chunk) {}
  int readPacked(uint8_t* buffer, int count) override {
    if (failNext) return -1;
    size_t left = input.size() - pos;
    size_t n = std::min<size_t>({left, size_t(count), size_t(chunk_)});
    std::memcpy(buffer, input.data() + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    output.insert(output.end(), buffer, buffer + count);
    writes.push_back(count);
  }
  void next(std::vector<uint8_t> packed) {
    input = std::move(packed);
    pos = 0;
    output.clear();
    writes.clear();
  }

  std::vector<uint8_t> input;
  size_t pos = 0;
  std::vector<uint8_t> output;
  std::vector<size_t> writes;
  bool failNext = false;

 private:
  int chunk_;
};
