// The Unpacker's life cycle, the main loop and the LZ symbol decoding.
#include "unpack/Unpacker.h"

#include <cstdlib>
#include <cstring>

#include "platform/ErrorReporter.h"
#include "unpack/FilterState.h"
#include "unpack/LzTables.h"
#include "unpack/PpmModel.h"

namespace {

// The longest LZ match; the main loop writes out the window when less room than this is left.
constexpr uint32_t kMaxLzMatch = 260;

}  // namespace

// The range decoder's byte input: the LZ input buffer, whole bytes, refilled near its end.
struct UnpackerPpmInput final : PpmByteSource {
  explicit UnpackerPpmInput(Unpacker& u) : unpacker(u) {}
  int nextByte() override {
    BitReader& in = unpacker.input();
    if (in.bytePos > 32738) unpacker.refillInput();
    if (in.bytePos >= BitReader::kBufferSize) return -1;
    return in.buffer[in.bytePos++];
  }
  Unpacker& unpacker;
};

Unpacker::Unpacker(UnpackIo& pipe) : pipe_(pipe) {
  ppm_ = new PpmModel();
  ppmInput_ = new UnpackerPpmInput(*this);
  filters_ = new FilterState();
}

Unpacker::~Unpacker() {
  delete filters_;
  delete ppmInput_;
  delete ppm_;
  std::free(window_);
}

void Unpacker::init() {
  if (!window_) {
    window_ = static_cast<uint8_t*>(std::malloc(kWindowSize));
    if (!window_) errorReporter().reportOutOfMemory();
    // Cleared once so that a match reaching before the first byte of a run reads zeros rather
    // than whatever the heap held.
    std::memset(window_, 0, kWindowSize);
  }
  reset(false);
}

void Unpacker::reset(bool solid) {
  if (!solid) {
    tablesValid_ = false;
    std::memset(recentDistances_, 0, sizeof recentDistances_);
    prevMatchDistance_ = 0;
    prevMatchLength_ = 0;
    std::memset(previousLengths_, 0, sizeof previousLengths_);
    mainTable_.clear();
    distanceTable_.clear();
    lowDistanceTable_.clear();
    repeatLengthTable_.clear();
    preTable_.clear();
    outPos_ = 0;
    flushedPos_ = 0;
    ppmEscape = 2;
    blockMode_ = BlockMode::Lz;
    dropAllFilters();
  }
  input_.reset();
  producedSize_ = 0;
  inputEnd_ = 0;
  inputBorder_ = 0;
}

void Unpacker::unpack(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (!window_) init();
  reset(solid);
  if (!refillInput()) return;
  if ((!solid || !tablesValid_) && !readCodeTables()) return;
  mainLoop();
}

void Unpacker::mainLoop() {
  for (;;) {
    outPos_ &= kWindowMask;
    if (input_.bytePos > inputBorder_ && !refillInput()) break;
    uint32_t room = (flushedPos_ - outPos_) & kWindowMask;
    if (room < kMaxLzMatch && flushedPos_ != outPos_) {
      flushWindow();
      if (producedSize_ > targetSize) return;
    }
    bool goOn = blockMode_ == BlockMode::Ppm ? ppmStep() : decodeLzRun();
    if (!goOn) break;
  }
  flushWindow();
}

// Decodes one LZ symbol (the main loop has made its checks for it), then goes on with further
// symbols for as long as the loop's per-pass checks would pass without acting (enough input,
// enough room), so that each symbol is still exactly one pass of the loop. Returns true to let
// the loop run its checks, false to leave it.
bool Unpacker::decodeLzRun() {
  uint8_t* const window = window_;
  for (bool firstPass = true;; firstPass = false) {
    if (!firstPass) {
      outPos_ &= kWindowMask;
      if (input_.bytePos > inputBorder_) return true;
      if (((flushedPos_ - outPos_) & kWindowMask) < kMaxLzMatch && flushedPos_ != outPos_)
        return true;
    }

    uint32_t s = mainTable_.decode(input_);
    if (s < 256) {
      window[outPos_++] = uint8_t(s);
      continue;
    }
    if (s >= 271) {
      uint32_t k = s - 271;
      uint32_t length = kLzSlots.lengthBase[k] + 3;
      if (uint32_t bits = kLzSlots.lengthBits[k]) length += input_.readBits(bits);

      uint32_t d = distanceTable_.decode(input_);
      uint32_t distance = kLzSlots.distanceBase[d] + 1;
      uint32_t bits = kLzSlots.distanceBits[d];
      if (d <= 9) {
        if (bits > 0) distance += input_.readBits(bits);
      } else {
        if (bits > 4) {
          // Up to 14 bits here; 18-bit slots read 14 in one field.
          distance += input_.readBits(bits - 4) << 4;
        }
        if (lowBitsRepeat_ > 0) {
          lowBitsRepeat_--;
          distance += savedLowBits_;
        } else {
          uint32_t low = lowDistanceTable_.decode(input_);
          if (low == 16) {
            lowBitsRepeat_ = 15;
            distance += savedLowBits_;
          } else {
            distance += low;
            savedLowBits_ = low;
          }
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      recentDistances_[3] = recentDistances_[2];
      recentDistances_[2] = recentDistances_[1];
      recentDistances_[1] = recentDistances_[0];
      recentDistances_[0] = distance;
      prevMatchDistance_ = distance;
      prevMatchLength_ = length;
      copyMatch(length, distance);
      continue;
    }
    if (s == 256) return readEndOfBlock();
    if (s == 257) {
      if (!readFilterFromLz()) return false;
      continue;
    }
    if (s == 258) {
      if (prevMatchLength_ != 0) copyMatch(prevMatchLength_, prevMatchDistance_);
      continue;
    }
    if (s < 263) {
      uint32_t r = s - 259;
      uint32_t distance = recentDistances_[r];
      for (uint32_t i = r; i > 0; i--) recentDistances_[i] = recentDistances_[i - 1];
      recentDistances_[0] = distance;
      uint32_t k = repeatLengthTable_.decode(input_);
      uint32_t length = kLzSlots.lengthBase[k] + 2;
      if (uint32_t bits = kLzSlots.lengthBits[k]) length += input_.readBits(bits);
      prevMatchDistance_ = distance;
      prevMatchLength_ = length;
      copyMatch(length, distance);
      continue;
    }
    {
      uint32_t k = s - 263;
      uint32_t distance = kShortBase[k] + 1 + input_.readBits(kShortBits[k]);
      recentDistances_[3] = recentDistances_[2];
      recentDistances_[2] = recentDistances_[1];
      recentDistances_[1] = recentDistances_[0];
      recentDistances_[0] = distance;
      prevMatchDistance_ = distance;
      prevMatchLength_ = 2;
      copyMatch(2, distance);
    }
  }
}

bool Unpacker::readEndOfBlock() {
  uint32_t w = input_.peek16();
  bool fileComplete;
  bool newTables;
  if (w & 0x8000) {
    input_.skip(1);
    fileComplete = false;
    newTables = true;
  } else {
    input_.skip(2);
    fileComplete = true;
    newTables = (w & 0x4000) != 0;
  }
  tablesValid_ = !newTables;
  if (fileComplete) return false;
  return readCodeTables();
}

bool Unpacker::ppmStep() {
  int ch = ppm_->decodePpmSymbol();
  if (ch == -1) {
    ppm_->resetPpmMinimal();
    blockMode_ = BlockMode::Lz;
    return false;
  }
  if (ch != ppmEscape) {
    window_[outPos_++] = uint8_t(ch);
    return true;
  }
  int n = ppm_->decodePpmSymbol();
  switch (n) {
    case -1:
      return false;
    case 0:
      return readCodeTables();
    case 2:
      return false;
    case 3:
      return readFilterFromPpm();
    case 4: {
      int b[4];
      for (int i = 0; i < 4; i++) {
        b[i] = ppm_->decodePpmSymbol();
        if (b[i] == -1) return false;
      }
      uint32_t distance = ((uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2])) + 2;
      copyMatch(uint32_t(b[3]) + 32, distance);
      return true;
    }
    case 5: {
      int b = ppm_->decodePpmSymbol();
      if (b == -1) return false;
      copyMatch(uint32_t(b) + 4, 1);
      return true;
    }
    default:
      window_[outPos_++] = uint8_t(ppmEscape);
      return true;
  }
}

bool Unpacker::startPpmBlock() { return ppm_->startPpmBlock(*ppmInput_, ppmEscape); }

// Makes sure that a copy of `length` bytes cannot run into window bytes that have not been
// handed on yet. The per-pass check only guarantees 260 bytes of room, and equality of the two
// positions reads as "nothing pending": a 260-byte match into exactly 260 bytes of room, or a
// PPM copy of up to 287 bytes, would otherwise bury a whole window of output.
void Unpacker::makeRoomFor(uint32_t length) {
  if (flushedPos_ != outPos_ && ((flushedPos_ - outPos_) & kWindowMask) <= length) flushWindow();
}

void Unpacker::copyMatch(uint32_t length, uint32_t distance) {
  makeRoomFor(length);
  uint8_t* const window = window_;
  uint32_t dst = outPos_;
  uint32_t src = (dst - distance) & kWindowMask;
  if (src + length < kWindowSize && dst + length < kWindowSize) {
    uint8_t* d = window + dst;
    const uint8_t* s = window + src;
    uint32_t offset = dst - src;  // the real distance when the source lies behind
    if (src >= dst || offset >= length) {
      // The source runs ahead of the writes or does not meet them: a forward byte copy is a
      // plain move.
      std::memmove(d, s, length);
    } else if (offset >= 8 && length >= 8) {
      // Chunks of 8 never overlap themselves; the last chunk is placed flush with the end and
      // rewrites a few bytes with the values they already have.
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) std::memcpy(d + i, s + i, 8);
      if (i < length) std::memcpy(d + length - 8, s + length - 8, 8);
    } else if (offset == 1) {
      std::memset(d, s[0], length);
    } else {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    }
    outPos_ = dst + length;
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[dst] = window[src];
    dst = (dst + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  outPos_ = dst;
}

void Unpacker::dropAllFilters() { filters_->dropAll(); }
