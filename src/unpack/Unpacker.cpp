// The Unpacker's life cycle, the main loop and the LZ symbol decoding.
#include "unpack/Unpacker.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/ErrorReporter.h"
#include "unpack/FilterState.h"
#include "unpack/PpmModel.h"

// The range decoder's byte input: the LZ input buffer, whole bytes, refilled near its end.
struct UnpackerPpmInput final : PpmByteSource {
  explicit UnpackerPpmInput(Unpacker& u) : unpacker(u) {}
  int nextByte() override {
    BitReader& in = unpacker.input();
    if (in.bytePos > in.capacity() - 30) unpacker.refillInput();
    if (in.bytePos >= in.capacity()) return -1;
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
    // Not cleared here: a fresh window costs a 4 MiB memset otherwise, for every sub-block
    // decoder too. Reads of bytes never written are caught in copyMatch (windowHigh_) and see
    // zeros rather than whatever the heap held.
    window_ = static_cast<uint8_t*>(std::malloc(WindowSize));
    if (!window_) errorReporter().reportOutOfMemory();
    windowHigh_ = 0;
  }
  reset(false);
}

void Unpacker::setVmWorkAccount(VmWorkAccount* account) {
  vmWork_ = account != nullptr ? account : &ownVmWork_;
}

void Unpacker::reset(bool solid) {
  if (!solid) {
    tablesValid_ = false;
    std::memset(recentDistances_, 0, sizeof recentDistances_);
    prevMatchDistance_ = 0;
    prevMatchLength_ = 0;
    std::memset(previousLengths_, 0, sizeof previousLengths_);
    tablesStale_ = true;
    outPos_ = 0;
    flushedPos_ = 0;
    ppmEscape = 2;
    blockMode_ = BlockMode::Lz;
    dropAllFilters();
  }
  input_.reset();
  vmWork_->earlierBytes += uint64_t(producedSize_);
  tablesOutput_ = solid ? tablesOutput_ + producedSize_ : 0;
  producedSize_ = 0;
  inputEnd_ = 0;
  inputBorder_ = 0;
  inputDrained_ = false;
}

void Unpacker::unpack(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (!window_) init();
  reset(solid);
  // The output the tables are to serve: this file, and in a solid run that keeps them, what
  // they decoded before.
  const bool keepsTables = solid && tablesValid_;
  const int64_t served = targetSize < 0 ? -1 : targetSize + (keepsTables ? tablesOutput_ : 0);
  pairsWanted_ = served < 0 || served >= PairTableMinimum;
  // Kept tables that have served enough by now get their pairs.
  if (keepsTables && pairsWanted_ && !pairsBuilt_) {
    mainPairs_.build(mainTable_);
    pairsBuilt_ = true;
  }
  if (!refillInput()) return;
  if ((!solid || !tablesValid_) && !readCodeTables()) return;
  mainLoop();
}

void Unpacker::clearStaleTables() {
  if (!tablesStale_) return;
  mainTable_.clear();
  if (pairsBuilt_) mainPairs_.clear();
  pairsBuilt_ = false;
  distanceTable_.clear();
  distanceSlots_.clear();
  repeatLengthSlots_.clear();
  lowDistanceTable_.clear();
  repeatLengthTable_.clear();
  tablesStale_ = false;
}

void Unpacker::mainLoop() {
  for (;;) {
    noteWindowWrites();
    if (input_.bytePos > inputBorder_ && !refillInput()) break;
    uint32_t room = (flushedPos_ - outPos_) & WindowMask;
    if (room < MaxLongLength && flushedPos_ != outPos_) {
      flushWindow();
      if (producedSize_ > targetSize) return;
    }
    bool goOn = blockMode_ == BlockMode::Ppm ? ppmStep() : decodeLzRun();
    if (!goOn) break;
  }
  flushWindow();
}

// Copies a match whose source lies behind dst (offset bytes) in 16- or 8-byte chunks that may
// run past the end of the match. The bytes behind the match are still history (the oldest of
// the window, or not yet written out), so they are saved first and put back afterwards; the
// caller guarantees 16 bytes of window behind the match. Chunks read only bytes in front of the
// chunk being written, so the repetition of a short offset comes out as a byte copy gives it.
// Offsets 2..7 repeat their pattern byte by byte.
static inline void copyWithin(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t offset) {
  uint8_t saved[16];
  if (offset >= 16) {
    std::memcpy(saved, dst + length, 16);
    std::memcpy(dst, src, 16);
    for (uint32_t i = 16; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
    std::memcpy(dst + length, saved, 16);
  } else if (offset >= 8) {
    std::memcpy(saved, dst + length, 8);
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    std::memcpy(dst + length, saved, 8);
  } else if (offset == 1) {
    std::memset(dst, src[0], length);
  } else {
    for (uint32_t i = 0; i < length; i++) dst[i] = src[i];
  }
}

// Decodes LZ symbols for as long as the main loop's per-pass checks (enough input, enough
// room) would pass without acting, so that each symbol is still exactly one pass of the loop.
// Returns true to let the loop run its checks, false to leave it.
//
// The symbols come in batches of steps: from the input left before the border, the room left
// before bytes not yet written out and the distance to the window end follows how many steps
// surely pass those checks (a step, up to four direct literal entries of one or two literals
// and one more symbol, reads at most 16 bytes and writes at most MaxLongLength + 8), and these
// run without the checks, copying matches inline. Near a limit a batch is one symbol with
// every check in place.
//
// The reader's position lives in a 64-bit bit buffer for the whole run (refilled without a
// branch, at least 56 bits after each refill), the output position in a local: stores into the
// window may alias any member, so members would be reloaded after every byte. Both go back into
// the members before anything that is not inline here (filter records, block ends, copies that
// need a flush or wrap).
// Where the processor has them (64-bit builds only), the run is compiled a second time with the
// BMI2 shifts, which take their count from any register and leave their source alone: a
// bit-buffer step is then an instruction or two shorter.
bool Unpacker::decodeLzRun() {
#ifdef VOK_LZ_RUN_BMI2
  if (__builtin_cpu_supports("bmi2")) return decodeLzRunBmi2();
#endif
  return decodeLzRunBody();
}

#ifdef VOK_LZ_RUN_BMI2
__attribute__((target("bmi2"))) bool Unpacker::decodeLzRunBmi2() { return decodeLzRunBody(); }
#endif

inline __attribute__((always_inline)) bool Unpacker::decodeLzRunBody() {
  uint8_t* const window = window_;
  const uint8_t* const in = input_.buffer;
  const int32_t border = inputBorder_;
  uint8_t* out = window + outPos_;
  uint32_t flushedPos = flushedPos_;
  // The recent distances as a ring: the newest at dist[front], the older ones after it. A new
  // distance takes the place of the oldest, so that each match writes one of them.
  uint32_t dist[4];
  uint32_t front = 0;
  for (uint32_t i = 0; i < 4; i++) dist[i] = recentDistances_[i];
  // The previous match's distance is always the newest (every match moves its distance to the
  // front), so only its length is kept apart.
  uint32_t lastLength = prevMatchLength_;
  uint32_t lowBits = savedLowBits_;
  int32_t lowRepeat = lowBitsRepeat_;

  // Invariant: buf holds `count` valid bits, left-aligned, that start at bit `consumed` of the
  // input; p is the byte at which bit consumed + count starts. Bits of buf below the valid ones
  // are zero or the true next bits, so OR-ing a reload over them is harmless.
  const uint8_t* p;
  uint64_t buf;
  uint32_t count;
  auto refill = [&] {
    buf |= BitReader::load64BigEndian(p) >> count;
    p += (63 - count) >> 3;
    count |= 56;
  };
  auto load = [&] {
    p = in + input_.bytePos;
    buf = 0;
    count = 0;
    refill();
    buf <<= input_.bitPos;
    count -= uint32_t(input_.bitPos);
    out = window + outPos_;
    flushedPos = flushedPos_;
    for (uint32_t i = 0; i < 4; i++) dist[i] = recentDistances_[i];
    front = 0;
    lastLength = prevMatchLength_;
    lowBits = savedLowBits_;
    lowRepeat = lowBitsRepeat_;
  };
  auto consumedBytes = [&] { return int32_t(((uint32_t(p - in) << 3) - count) >> 3); };
  auto save = [&] {
    uint32_t consumed = (uint32_t(p - in) << 3) - count;
    input_.bytePos = int32_t(consumed >> 3);
    input_.bitPos = int32_t(consumed & 7);
    outPos_ = uint32_t(out - window);
    noteWindowWrites();
    for (uint32_t i = 0; i < 4; i++) recentDistances_[i] = dist[(front + i) & 3];
    prevMatchLength_ = lastLength, prevMatchDistance_ = dist[front];
    savedLowBits_ = lowBits;
    lowBitsRepeat_ = lowRepeat;
  };
  auto skip = [&](uint32_t n) {
    buf <<= n;
    count -= n;
  };
  // n is 1..16.
  auto take = [&](uint32_t n) {
    uint32_t v = uint32_t(buf >> (64 - n));
    skip(n);
    return v;
  };
  // The direct entry straight from the top bits of the buffer; the search takes its 16 bits
  // only when the entry sends it there.
  auto decodeSmall = [&](const HuffmanTable& table, auto bits) {
    constexpr uint32_t Bits = decltype(bits)::value;
    uint32_t q = table.quickEntry(uint32_t(buf >> (64 - Bits)));
    uint32_t used, symbol;
    if (q != 0) {
      used = q >> 9;
      symbol = q & 0x1FF;
    } else {
      uint32_t w = uint32_t(buf >> 48) & 0xFFFE;
      used = table.lengthOf(w);
      symbol = table.symbolOf(w, used);
    }
    skip(used);
    return symbol;
  };
  using LowBits = std::integral_constant<uint32_t, HuffmanTable::quickBitsFor(LowDistanceSymbols)>;

  // Headroom per batch step: up to four direct literal entries and one more symbol.
  constexpr uint32_t kStepInput = 16;
  constexpr uint32_t kStepOutput = MaxLongLength + 8;
  constexpr uint32_t kReserve = 2 * kStepOutput + 32;
  constexpr uint32_t kPairBits = LiteralPairTable::kBits;
  // One or two literals of a direct entry. A single literal leaves the byte behind it as it
  // was: a match at the full window distance still reads the old byte there.
  auto putLiterals = [&](uint32_t e) {
    out[0] = uint8_t(e >> 8);
    if (__builtin_expect((e & LiteralPairTable::kPair) != 0, 0)) {
      out[1] = uint8_t(e >> 16);
      out += 2;
    } else {
      out += 1;
    }
    skip(e & LiteralPairTable::kLengthMask);
  };

  // One step of a batch: a symbol, or up to four direct literal entries and a symbol. Built
  // once for a batch (no checks) and once for a single careful step; the 32-bit programs keep
  // one body that tests the flag, for the size of the module.
  enum StepEnd { kNext, kLeave, kTrue, kFalse };
  auto step = [&](auto carefulStep) __attribute__((always_inline))->StepEnd {
    const bool careful = carefulStep;
    refill();
    // The symbol as a main-table entry (see LiteralPairTable), its bits not yet dropped.
    uint32_t e = 0;
    if (!careful) {
      // Up to four direct literal entries (at most kPairBits bits each) per refill.
      e = mainPairs_.entries[buf >> (64 - kPairBits)];
      if (e & LiteralPairTable::kLiteral) {
        putLiterals(e);
        e = mainPairs_.entries[buf >> (64 - kPairBits)];
        if (e & LiteralPairTable::kLiteral) {
          putLiterals(e);
          e = mainPairs_.entries[buf >> (64 - kPairBits)];
          if (e & LiteralPairTable::kLiteral) {
            putLiterals(e);
            e = mainPairs_.entries[buf >> (64 - kPairBits)];
            if (e & LiteralPairTable::kLiteral) {
              putLiterals(e);
              return kNext;
            }
          }
          refill();  // e was looked up in bits still valid; the refill leaves them alone
        }
        // After one entry, 44 bits or more are left: enough for every symbol but a long match
        // whose codes are long, and that one refills before its distance.
      }
    }
    // Below the first control symbol, an entry that is no direct literal is 0: a long code, or
    // no pair table. The main table's direct lookup and then the search decode it, and only
    // there a literal can still come up. (A careful step always takes this way.)
    if (careful || e < 256u << 16) {
      uint32_t used;
      uint32_t symbol = mainTable_.lookupFixed<kPairBits>(uint32_t(buf >> 48), used);
      if (symbol < 256) {
        skip(used);
        *out++ = uint8_t(symbol);
        return kNext;
      }
      e = LiteralPairTable::symbolEntry(symbol, used);
    }
    skip(e & LiteralPairTable::kLengthMask);

    uint32_t length, distance;
    const uint32_t s = e >> 16;
    if (e >= SymLongMatch << 16) {
      length = (e >> LiteralPairTable::kMatchLengthShift) & LiteralPairTable::kMatchLengthMask;
      if (uint32_t lb = e >> LiteralPairTable::kExtraBitsShift) length += take(lb);

      // The distance code and its extra bits above the low four take at most 29 bits. A
      // symbol found with 56 bits or more leaves at least 36 after its code and extra length
      // bits, so that only a long match behind a literal entry may have to refill here. Only
      // a low-bits code then may find fewer bits than it can take, and mostly after codes too
      // long for the direct lookups.
      if (count < 29) refill();
      uint32_t de = distanceSlots_.entries[buf >> (64 - SlotValueTable::kBits)];
      if (de == 0) {
        uint32_t w = uint32_t(buf >> 48) & 0xFFFE;
        uint32_t used = distanceTable_.lengthOf(w);
        uint32_t d = distanceTable_.symbolOf(w, used);
        de = SlotValueTable::entry(kLzSlots.distanceBase[d] + 1, kLzSlots.distanceBits[d], used);
      }
      skip(de & SlotValueTable::kLengthMask);
      distance = de >> SlotValueTable::kValueShift;
      uint32_t db = (de >> SlotValueTable::kExtraBitsShift) & SlotValueTable::kExtraBitsMask;
      if (db < 4) {
        if (db > 0) distance += take(db);
      } else {
        if (db > 4) distance += take(db - 4) << 4;
        if (lowRepeat > 0) {
          lowRepeat--;
          distance += lowBits;
        } else {
          if (count < 15) refill();
          uint32_t low = decodeSmall(lowDistanceTable_, LowBits());
          if (low == SymLowBitsRepeat) {
            lowRepeat = LowBitsRepeatCount;
            distance += lowBits;
          } else {
            distance += low;
            lowBits = low;
          }
        }
      }
      length += longLengthBonus(distance);
      front = (front - 1) & 3;
      dist[front] = distance;
      lastLength = length;
    } else if (s >= SymShortMatch) {
      uint32_t k = s - SymShortMatch;
      distance = kLzSlots.shortBase[k] + 1 + take(kLzSlots.shortBits[k]);
      length = ShortMatchLength;
      front = (front - 1) & 3;
      dist[front] = distance;
      lastLength = length;
    } else if (s >= SymRepeatDistance) {
      // The distance used moves to the front; those before it move down one place. For the
      // oldest, that is the ring turned back by one.
      const uint32_t k = s - SymRepeatDistance;
      distance = dist[(front + k) & 3];
      if (k == 3) {
        front = (front + 3) & 3;
      } else if (k != 0) {
        if (k == 2) dist[(front + 2) & 3] = dist[(front + 1) & 3];
        dist[(front + 1) & 3] = dist[front];
        dist[front] = distance;
      }
      // The main code and this one take at most 30 bits with the extra bits: no refill.
      uint32_t re = repeatLengthSlots_.entries[buf >> (64 - SlotValueTable::kBits)];
      if (re == 0) {
        uint32_t w = uint32_t(buf >> 48) & 0xFFFE;
        uint32_t used = repeatLengthTable_.lengthOf(w);
        uint32_t k = repeatLengthTable_.symbolOf(w, used);
        re = SlotValueTable::entry(kLzSlots.lengthBase[k] + RepeatMatchMinLength,
                                   kLzSlots.lengthBits[k], used);
      }
      skip(re & SlotValueTable::kLengthMask);
      length = re >> SlotValueTable::kValueShift;
      if (uint32_t lb = (re >> SlotValueTable::kExtraBitsShift) & SlotValueTable::kExtraBitsMask)
        length += take(lb);
      lastLength = length;
    } else if (s == SymRepeatLast) {
      if (lastLength == 0) return kNext;
      length = lastLength;
      distance = dist[front];
    } else {
      save();
      if (s == SymEndOfBlock) return readEndOfBlock() ? kTrue : kFalse;
      if (!readFilterFromLz()) return kFalse;
      load();
      return kLeave;
    }

    // Inline copy while the source does not wrap (a distance of 0 never copies inline) and,
    // outside a batch, neither run reaches the window end and the copy cannot reach bytes
    // that are not written out yet; everything else takes the careful path.
    uint32_t at = uint32_t(out - window);
    if (distance - 1 < at &&
        (!careful || ((flushedPos == at || ((flushedPos - at) & WindowMask) > length) &&
                      at + length + 16 <= WindowSize))) {
      copyWithin(out, out - distance, length, distance);
      out += length;
      return kNext;
    }
    // A source behind the window start, once the window is full, copies inline as well while
    // it does not reach the window end: it lies at least 16 bytes ahead of the writes.
    if (!careful && distance > at && distance + 16 <= WindowSize && windowHigh_ == WindowSize &&
        at + (WindowSize - distance) + length + 16 <= WindowSize) {
      copyWithin(out, out + (WindowSize - distance), length, 16);
      out += length;
      return kNext;
    }
    save();
    copyMatch(length, distance);
    load();
    return kLeave;
    return kNext;
  };

  load();
  for (bool firstPass = true;; firstPass = false) {
    uint32_t outPos = uint32_t(out - window);
    if (!firstPass) {
      if (outPos >= WindowSize) {  // a literal in the last place: every byte is written now
        outPos &= WindowMask;
        out = window + outPos;
        windowHigh_ = WindowSize;
      }
      if (consumedBytes() > border ||
          (((flushedPos - outPos) & WindowMask) < MaxLongLength && flushedPos != outPos)) {
        save();
        return true;
      }
    }

    int32_t inputLeft = border - consumedBytes();
    uint32_t room = flushedPos == outPos ? WindowSize : (flushedPos - outPos) & WindowMask;
    uint32_t toEnd = WindowSize - outPos;
    uint32_t steps = 0;
    if (inputLeft >= int32_t(2 * kStepInput) && room > kReserve && toEnd > kReserve) {
      steps = uint32_t(inputLeft) / kStepInput - 1;
      if ((room - kReserve) / kStepOutput < steps) steps = (room - kReserve) / kStepOutput;
      if ((toEnd - kReserve) / kStepOutput < steps) steps = (toEnd - kReserve) / kStepOutput;
    }
    StepEnd end = kNext;
#ifdef __i386__
    const bool careful = steps == 0;
    if (careful) steps = 1;
    for (; steps > 0 && end == kNext; steps--) end = step(careful);
#else
    if (steps == 0) {
      end = step(std::true_type());
    } else {
      for (; steps > 0 && end == kNext; steps--) end = step(std::false_type());
    }
#endif
    if (end == kTrue || end == kFalse) return end == kTrue;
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
  // Literals in a run: as many as the main loop would let through one by one without acting
  // (no flush is due, the window does not wrap, the input needs no refill), so its checks are
  // made once for the run.
  uint32_t room = flushedPos_ == outPos_ ? WindowSize : (flushedPos_ - outPos_) & WindowMask;
  uint32_t run = room > MaxLongLength ? room - MaxLongLength + 1 : 1;
  if (run > WindowSize - outPos_) run = WindowSize - outPos_;
  int ch;
  for (;;) {
    ch = ppm_->decodePpmSymbol();
    if (ch == -1) {
      ppm_->resetPpmMinimal();
      blockMode_ = BlockMode::Lz;
      return false;
    }
    if (ch == ppmEscape) break;
    window_[outPos_++] = uint8_t(ch);
    if (--run == 0 || input_.bytePos > inputBorder_) return true;
  }
  int n = ppm_->decodePpmSymbol();
  switch (n) {
    case -1: return false;
    case 0: return readCodeTables();
    case 2: return false;
    case 3: return readFilterFromPpm();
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
    default: window_[outPos_++] = uint8_t(ppmEscape); return true;
  }
}

bool Unpacker::startPpmBlock() { return ppm_->startPpmBlock(*ppmInput_, ppmEscape); }

// Makes sure that a copy of `length` bytes cannot run into window bytes that have not been
// handed on yet. The per-pass check only guarantees 260 bytes of room, and equality of the two
// positions reads as "nothing pending": a 260-byte match into exactly 260 bytes of room, or a
// PPM copy of up to 287 bytes, would otherwise bury a whole window of output.
void Unpacker::makeRoomFor(uint32_t length) {
  if (flushedPos_ != outPos_ && ((flushedPos_ - outPos_) & WindowMask) <= length) flushWindow();
}

// Keeps windowHigh_ (every window position below it has been written) up to date and wraps
// outPos_ into the window.
void Unpacker::noteWindowWrites() {
  if (outPos_ >= WindowSize) {
    outPos_ &= WindowMask;
    windowHigh_ = WindowSize;
  } else if (outPos_ > windowHigh_) {
    windowHigh_ = outPos_;
  }
}

void Unpacker::copyMatch(uint32_t length, uint32_t distance) {
  makeRoomFor(length);
  noteWindowWrites();
  uint8_t* const window = window_;
  uint32_t dst = outPos_;
  uint32_t src = (dst - distance) & WindowMask;
  // A source at or ahead of the output position, before the window has been filled once,
  // reaches bytes nothing has written: they read as zeros. (Sources behind the output position
  // always lie in written bytes, as the window fills from position 0 on.)
  if (src >= dst && windowHigh_ < WindowSize) {
    std::memset(window + windowHigh_, 0, WindowSize - windowHigh_);
    windowHigh_ = WindowSize;
  }
  if (src + length < WindowSize && dst + length < WindowSize) {
    uint8_t* d = window + dst;
    const uint8_t* s = window + src;
    uint32_t offset = dst - src;  // the real distance when the source lies behind
    if (src >= dst || offset >= length) {
      // The source runs ahead of the writes or does not meet them: a forward byte copy is a
      // plain move.
      std::memmove(d, s, length);
    } else if (dst + length + 16 > WindowSize) {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    } else {
      copyWithin(d, s, length, offset);
    }
    outPos_ = dst + length;
    return;
  }
  if (dst + length >= WindowSize) windowHigh_ = WindowSize;  // this copy fills the rest
  for (uint32_t i = 0; i < length; i++) {
    window[dst] = window[src];
    dst = (dst + 1) & WindowMask;
    src = (src + 1) & WindowMask;
  }
  outPos_ = dst;
}

void Unpacker::dropAllFilters() { filters_->dropAll(); }
