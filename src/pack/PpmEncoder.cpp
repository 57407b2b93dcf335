#include "pack/PpmEncoder.h"

#include <cstring>

#include "unpack/PpmModelSteps.h"

namespace {

constexpr int kCopyEscape = 4;     // escape, 4, three distance bytes, length - 32
constexpr int kRunEscape = 5;      // escape, 5, length - 4 (distance 1)
constexpr int kLiteralEscape = 1;  // escape, 1: the escape byte itself
constexpr int kEndOfFile = 2;
constexpr size_t kMaxCopy = 287;
constexpr size_t kMaxRun = 259;
// Copies read the decoder's 4 MiB window; keep clear of its far end.
constexpr uint32_t kMaxDistance = (1u << 22) - 512;
constexpr int kHashBits = 18;
constexpr size_t kHashBytes = 8;

uint32_t hashAt(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

}  // namespace

PpmEncoder::PpmEncoder(const PpmEncoderParams& params) : params_(params) {
  params_.order = representableOrder(params_.order);
  if (params_.memoryMb < 1) params_.memoryMb = 1;
  if (params_.memoryMb > 256) params_.memoryMb = 256;
}

int PpmEncoder::representableOrder(int order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order >= 64) return 64;
  // Above 16 the header steps by 3: 19, 22, ..., 64. Ties go to the smaller model.
  int below = 16 + (order - 16) / 3 * 3;
  return order - below <= below + 3 - order ? below : below + 3;
}

int PpmEncoder::copyThreshold(int order) {
  // Measured on source trees and licence texts: short models gain 10-20% from copies of 64
  // bytes and more; long models predict repeats well themselves and gain only from longer ones.
  return order <= 8 ? 64 : 128;
}

uint8_t PpmEncoder::methodByte() const {
  int level = params_.level < 1 ? 1 : params_.level > 5 ? 5 : params_.level;
  return static_cast<uint8_t>(0x30 + level);
}

bool PpmEncoder::suitsData(const uint8_t* sample, size_t size) {
  if (size < 64) return false;
  size_t text = 0, zeros = 0, control = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = sample[i];
    if (c == 0)
      zeros++;
    else if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t' || c == '\f')
      text++;
    else
      control++;
  }
  // Padding zeros (an archive of text files) do not make data binary; other control bytes do.
  size_t nonZero = size - zeros;
  return nonZero >= size / 2 && control * 50 < nonZero && text * 10 >= nonZero * 9;
}

// The least frequent byte value, so that escaping it costs least. The current escape wins ties,
// which saves the header byte that would announce a new one.
int PpmEncoder::chooseEscape(const uint8_t* data, size_t size) const {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = escape_;
  for (int c = 255; c >= 0; c--)
    if (counts[c] < counts[best]) best = c;
  return best;
}

void PpmEncoder::writeBlockHeader(bool newModel, int escape, std::vector<uint8_t>& out) {
  uint8_t flags = 0x80;
  int order = params_.order;
  if (newModel) {
    int bits = order <= 16 ? order - 1 : 16 + (order - 16) / 3 - 1;
    flags |= 0x20 | static_cast<uint8_t>(bits);
  }
  if (escape != escape_) flags |= 0x40;
  out.push_back(flags);
  if (newModel) out.push_back(static_cast<uint8_t>(params_.memoryMb - 1));
  if (escape != escape_) out.push_back(static_cast<uint8_t>(escape));
  if (newModel) {
    model_.startModel(order, params_.memoryMb);
    haveModel_ = true;
  }
  escape_ = escape;
}

bool PpmEncoder::encodeSymbol(int c) {
  PpmModel& m = model_;
  uint32_t ctx = m.current;
  uint32_t n = m.symbolCountOf(ctx);
  if (n != 1) {
    uint32_t states = m.statesOf(ctx);
    uint32_t total = m.totalFreqOf(ctx);
    const uint8_t* s = m.ptr(states);
    if (s[0] == c) {
      m.firstGuessHit(ctx, states);
    } else {
      uint32_t sum = s[1];
      uint32_t i = 1;
      for (; i < n; i++) {
        sum += s[6 * i + 1];
        if (s[6 * i] == c) break;
      }
      if (i < n)
        m.laterGuessHit(ctx, states + 6 * i, sum);
      else
        m.firstGuessEscape(ctx, n, sum);
    }
    coder_.encode(m.lowCount, m.highCount, total);
  } else {
    uint32_t st = PpmModel::singleOf(ctx);
    uint16_t* p = m.binaryProb(st);
    if (m.symbolOf(st) == c)
      m.binaryHit(st, p);
    else
      m.binaryMiss(st, p);
    coder_.encodeShift(m.lowCount, m.highCount, PpmModel::BinScaleBits);
  }

  while (m.found == 0) {
    coder_.normalize();
    do {
      m.orderDrop++;
      ctx = m.parentOf(ctx);
      if (ctx == 0) return false;
    } while (m.symbolCountOf(ctx) == static_cast<uint32_t>(m.maskedCount));
    m.current = ctx;
    n = m.symbolCountOf(ctx);
    uint32_t unmasked = n - static_cast<uint32_t>(m.maskedCount);
    uint32_t escFreq;
    SeeContext* see = m.makeEscapeFreq(ctx, unmasked, &escFreq);
    uint32_t states = m.statesOf(ctx);
    const uint8_t* s = m.ptr(states);
    const uint8_t stamp = m.maskStamp;
    uint32_t sum = 0, hitLow = 0, hit = 0;
    uint32_t listed = 0;
    for (uint32_t i = 0; i < n && listed < unmasked; i++, s += 6) {
      if (m.masks[s[0]] == stamp) continue;
      listed++;
      if (s[0] == c) {
        hitLow = sum;
        hit = states + 6 * i;
      }
      sum += s[1];
    }
    uint32_t scale = escFreq + sum;
    m.scale = scale;
    if (hit != 0) {
      m.lowCount = hitLow;
      m.highCount = hitLow + m.freqOf(hit);
      m.maskedHit(ctx, see, hit);
    } else {
      m.lowCount = sum;
      m.highCount = scale;
      s = m.ptr(states);
      listed = 0;
      for (uint32_t i = 0; i < n && listed < unmasked; i++, s += 6) {
        if (m.masks[s[0]] == stamp) continue;
        listed++;
        m.masks[s[0]] = stamp;
      }
      m.maskedEscape(ctx, see);
    }
    coder_.encode(m.lowCount, m.highCount, scale);
  }
  if (!m.afterSymbol()) return false;
  coder_.normalize();
  return true;
}

// The longest earlier occurrence of the bytes at pos that a copy code can express, or 0.
size_t PpmEncoder::findCopy(const uint8_t* data, size_t size, size_t pos, uint32_t* distance) {
  size_t minCopy = static_cast<size_t>(params_.minCopy);
  if (minCopy == 0 || pos + minCopy > size || pos + kHashBytes > size) return 0;
  // A run of one byte value: escape 5 (distance 1).
  if (pos > 0) {
    size_t run = 0;
    while (run < kMaxRun && pos + run < size && data[pos + run] == data[pos - 1]) run++;
    if (run >= minCopy && run >= 4) {
      *distance = 1;
      return run;
    }
  }
  uint32_t h = hashAt(data + pos);
  uint32_t candidate = hashHead_[h];
  hashHead_[h] = static_cast<uint32_t>(pos + 1);
  if (candidate == 0) return 0;
  size_t from = candidate - 1;
  size_t dist = pos - from;
  if (dist < 2 || dist > kMaxDistance) return 0;
  size_t len = 0;
  size_t limit = size - pos < kMaxCopy ? size - pos : kMaxCopy;
  while (len < limit && data[from + len] == data[pos + len]) len++;
  if (len < minCopy || len < 32) return 0;
  *distance = static_cast<uint32_t>(dist);
  return len;
}

namespace {

// Collects a whole packed stream in memory (tests and benchmarks).
struct VectorSink final : PackedSink {
  std::vector<uint8_t>& out;
  explicit VectorSink(std::vector<uint8_t>& o) : out(o) {}
  bool putPacked(const uint8_t* data, size_t size) override {
    out.insert(out.end(), data, data + size);
    return true;
  }
};

// The escape byte is chosen from this much of the start of a file; later bytes are encoded as
// they arrive, so a file of any size needs only bounded memory.
constexpr size_t kSampleBytes = 8u << 20;
// The look-ahead a copy needs: its longest length and the hashed bytes.
constexpr size_t kLookAhead = kMaxCopy + kHashBytes;
// History kept behind the encoding position for copies (more than the longest distance).
constexpr size_t kHistoryBytes = 4u << 20;
constexpr size_t kPackedChunk = 1u << 20;

}  // namespace

void PpmEncoder::encodeStream(const uint8_t* data, size_t size, bool solid,
                              std::vector<uint8_t>& out) {
  VectorSink sink(out);
  beginFile(sink, solid);
  encode(data, size);
  finishFile();
}

void PpmEncoder::startBlock() {
  bool newModel = !solid_ || !haveModel_;
  if (!solid_) escape_ = 2;  // what the decoder assumes after a non-solid reset
  int escape = chooseEscape(window_.data(), window_.size());
  writeBlockHeader(newModel, escape, packed_);
  coder_.start(&packed_);
  if (params_.minCopy > 0) hashHead_.assign(size_t(1) << kHashBits, 0);
  started_ = true;
}

// Encodes the window's bytes up to limit (an index into window_), reporting progress on the way.
void PpmEncoder::encodeUpTo(size_t limit) {
  const uint8_t* data = window_.data();
  size_t size = window_.size();
  size_t pos = windowPos_;
  int escape = escape_;
  bool ok = !failed_;
  while (pos < limit && ok) {
    reportCoded(dropped_ + pos);
    uint32_t distance = 0;
    size_t len = findCopy(data, size, pos, &distance);
    if (len != 0) {
      ok = encodeSymbol(escape);
      if (distance == 1) {
        ok = ok && encodeSymbol(kRunEscape) && encodeSymbol(static_cast<int>(len - 4));
      } else {
        uint32_t d = distance - 2;
        ok = ok && encodeSymbol(kCopyEscape) && encodeSymbol(static_cast<int>(d >> 16)) &&
             encodeSymbol(static_cast<int>((d >> 8) & 0xFF)) &&
             encodeSymbol(static_cast<int>(d & 0xFF)) && encodeSymbol(static_cast<int>(len - 32));
      }
      // The bytes inside the copy still go into the hash, so later repeats find them.
      for (size_t k = 1; k < len && pos + k + kHashBytes <= size; k++)
        hashHead_[hashAt(data + pos + k)] = static_cast<uint32_t>(pos + k + 1);
      pos += len;
      continue;
    }
    int c = data[pos++];
    ok = encodeSymbol(c);
    if (ok && c == escape) ok = encodeSymbol(kLiteralEscape);
  }
  windowPos_ = pos;
  if (!ok) failed_ = true;
}

// Hands the packed bytes on and drops history that no copy can reach any more.
bool PpmEncoder::drain() {
  if (packed_.size() >= kPackedChunk) {
    if (!sink_->putPacked(packed_.data(), packed_.size())) failed_ = true;
    packed_.clear();
  }
  if (windowPos_ > 2 * kHistoryBytes) {
    size_t drop = windowPos_ - kHistoryBytes;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
    windowPos_ -= drop;
    dropped_ += drop;
    for (uint32_t& entry : hashHead_)
      entry = entry > drop ? static_cast<uint32_t>(entry - drop) : 0;
  }
  return !failed_;
}

bool PpmEncoder::beginFile(PackedSink& sink, bool solid) {
  sink_ = &sink;
  solid_ = solid;
  started_ = false;
  window_.clear();
  windowPos_ = 0;
  dropped_ = 0;
  restartProgress();
  packed_.clear();
  return !failed_;
}

bool PpmEncoder::encode(const uint8_t* data, size_t size) {
  if (failed_ || sink_ == nullptr) return false;
  while (size > 0) {
    size_t piece = size < kSampleBytes ? size : kSampleBytes;
    window_.insert(window_.end(), data, data + piece);
    data += piece;
    size -= piece;
    if (!started_) {
      if (window_.size() < kSampleBytes) continue;
      startBlock();
    }
    if (window_.size() > kLookAhead) encodeUpTo(window_.size() - kLookAhead);
    if (!drain()) return false;
  }
  return true;
}

bool PpmEncoder::finishFile() {
  if (sink_ == nullptr) return false;
  if (!started_) startBlock();
  encodeUpTo(window_.size());
  bool ok = !failed_ && encodeSymbol(escape_) && encodeSymbol(kEndOfFile);
  coder_.flush();
  if (!ok) failed_ = true;
  if (!failed_ && !packed_.empty() && !sink_->putPacked(packed_.data(), packed_.size()))
    failed_ = true;
  packed_.clear();
  window_.clear();
  window_.shrink_to_fit();
  return !failed_;
}

PpmEncoderParams ppmParamsForLevel(int level, int order, int memoryMb) {
  // Higher levels buy ratio with longer contexts and a larger pool (which the decoder must
  // allocate too). Long exact repeats go as copies only where the model would pay more.
  static const struct {
    int order, memoryMb;
  } levels[6] = {{6, 16}, {4, 8}, {5, 16}, {6, 16}, {10, 32}, {16, 64}};
  int l = level < 1 ? 0 : level > 5 ? 5 : level;
  PpmEncoderParams params;
  params.level = level;
  params.order = order != 0 ? order : levels[l].order;
  params.memoryMb = memoryMb != 0 ? memoryMb : levels[l].memoryMb;
  params.minCopy = PpmEncoder::copyThreshold(params.order);
  return params;
}

std::unique_ptr<StreamEncoder> createPpmEncoder(int level, int order, int memoryMb) {
  return std::unique_ptr<StreamEncoder>(new PpmEncoder(ppmParamsForLevel(level, order, memoryMb)));
}
