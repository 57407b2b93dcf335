#include "pack/LzEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pack/LzBlockCoder.h"
#include "pack/LzSymbols.h"
#include "platform/ErrorReporter.h"

namespace {

// Bytes the parser keeps ahead of its position while more input may come: the longest match.
constexpr size_t Lookahead = MaxLongLength + 8;
constexpr size_t InputSlice = 1 << 20;
constexpr int HashBits = 20;
constexpr uint32_t ChainSize = WindowSize;  // one link per position of the window

inline uint32_t hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - HashBits);
}
inline uint32_t hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

LzLevelParams lzLevelParams(int level) {
  switch (level) {
    case 1: return {4, 24, 0, WindowSize - 1, 16384};
    case 2: return {12, 48, 1, WindowSize - 1, 16384};
    case 4: return {64, 128, 2, WindowSize - 1, 8192};
    case 5: return {192, 192, 2, WindowSize - 1, 8192};
    default: return {40, 96, 1, WindowSize - 1, 16384};
  }
}

// History, lookahead and the hash chains over absolute stream positions (32-bit, wrapping:
// every candidate is checked against the bytes, so an aliased entry only costs time).
struct LzMatchFinder {
  std::vector<uint8_t> buf;  // stream bytes [base, base + buf.size())
  uint64_t base = 0;
  uint64_t pos = 0;          // next position to parse
  uint64_t inserted = 0;     // positions below this are in the chains
  uint64_t minPos = 0;       // matches may not reach before this (start of a non-solid file)
  uint32_t* head;
  uint32_t* prev;
  uint32_t* head2;

  // Zeroed on demand by the system: a small file touches only a few pages of the 20 MiB of
  // chains, so an encoder per small file stays cheap.
  LzMatchFinder()
      : head(zeroed(size_t(1) << HashBits)), prev(zeroed(ChainSize)), head2(zeroed(size_t(1) << 16)) {}
  ~LzMatchFinder() {
    std::free(head);
    std::free(prev);
    std::free(head2);
  }
  LzMatchFinder(const LzMatchFinder&) = delete;
  LzMatchFinder& operator=(const LzMatchFinder&) = delete;
  static uint32_t* zeroed(size_t n) {
    void* p = std::calloc(n, sizeof(uint32_t));
    if (!p) errorReporter().reportOutOfMemory();
    return static_cast<uint32_t*>(p);
  }

  uint64_t end() const { return base + buf.size(); }
  const uint8_t* at(uint64_t p) const { return buf.data() + (p - base); }

  void append(const uint8_t* data, size_t size) {
    // Keep the window behind the parse position; drop older bytes before growing.
    const uint64_t keepFrom = pos > WindowSize ? pos - WindowSize : 0;
    if (keepFrom > base + InputSlice) {
      const size_t drop = static_cast<size_t>(keepFrom - base);
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(drop));
      base += drop;
    }
    buf.insert(buf.end(), data, data + size);
  }

  // Enters positions up to (not including) p into the chains.
  void insertUpTo(uint64_t p) {
    const uint64_t limit = std::min(p, end() >= 3 ? end() - 2 : 0);
    for (uint64_t q = std::max(inserted, base); q < limit; ++q) {
      const uint8_t* s = at(q);
      const uint32_t h = hash3(s);
      const uint32_t qq = static_cast<uint32_t>(q) + 1;  // 0 marks an empty slot
      prev[q & (ChainSize - 1)] = head[h];
      head[h] = qq;
      head2[hash2(s)] = qq;
    }
    inserted = std::max(inserted, p);
  }
};

// The decoder's distance state, as the parser must predict it.
struct DistanceState {
  uint32_t rep[4] = {0, 0, 0, 0};
  uint32_t lastDist = 0;
  uint32_t lastLen = 0;
  void push(uint32_t d) {
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = d;
  }
};

struct LzEncoderState {
  DistanceState dist;
  std::vector<std::pair<uint64_t, uint32_t>> filters;  // (absolute position, record index)
  size_t nextFilter = 0;
};

namespace {

struct Candidate {
  uint32_t len = 0;
  uint32_t dist = 0;
  uint16_t sym = 0;  // the code it would be sent with
  int gain = 0;      // bits saved against literals
};

}  // namespace

struct LzParser {
  const LzLevelParams& p;
  LzMatchFinder& f;
  LzBlockCoder& coder;
  DistanceState& ds;

  int literalBits(const uint8_t* s, uint32_t n) const {
    int bits = 0;
    for (uint32_t i = 0; i < n; ++i) bits += coder.prices.main[s[i]];
    return bits;
  }

  int longCost(uint32_t len, uint32_t dist) const {
    const LzSlots& s = lzSlots();
    const uint32_t v = len - 3 - longLengthBonus(dist);
    const uint32_t k = s.lengthSlot[v];
    const uint32_t d = distanceSlot(dist - 1);
    int bits = coder.prices.main[SymLongMatch + k] + s.lengthBits[k] + coder.prices.dist[d] + s.distanceBits[d];
    if (d >= 10) bits += coder.prices.low[0] - 4;
    return bits;
  }

  int repCost(uint32_t r, uint32_t len) const {
    const LzSlots& s = lzSlots();
    const uint32_t k = s.lengthSlot[len - 2];
    return coder.prices.main[SymRepeatDistance + r] + coder.prices.rep[k] + s.lengthBits[k];
  }

  // The best way to code the bytes at q, with at most maxLen of them, given the state ds.
  Candidate best(uint64_t q, uint32_t maxLen, const DistanceState& st) const {
    Candidate c;
    if (maxLen < 2) return c;
    const uint8_t* s = f.at(q);
    const uint64_t reach = q - f.minPos;  // how far back matches may look
    const uint32_t maxDist = static_cast<uint32_t>(std::min<uint64_t>(reach, p.window));
    // What the first n bytes would cost as literals, summed as far as a candidate needs.
    int literalSum[MaxLongLength + 1];
    uint32_t summed = 0;
    literalSum[0] = 0;
    const uint8_t* price = coder.prices.main;
    auto consider = [&](uint32_t len, uint32_t dist, uint16_t sym, int cost) {
      for (; summed < len; ++summed) literalSum[summed + 1] = literalSum[summed] + price[s[summed]];
      const int gain = literalSum[len] - cost;
      if (gain > c.gain || (gain == c.gain && len > c.len)) {
        c.len = len;
        c.dist = dist;
        c.sym = sym;
        c.gain = gain;
      }
    };
    // The previous match again, then the recent distances.
    if (st.lastLen && st.lastDist <= maxDist && st.lastLen <= maxLen &&
        matchLength(s, s - st.lastDist, st.lastLen) == st.lastLen)
      consider(st.lastLen, st.lastDist, SymRepeatLast, coder.prices.main[SymRepeatLast]);
    uint32_t bestRepLen = 0;
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t d = st.rep[r];
      if (d == 0 || d > maxDist) continue;
      const uint32_t len = matchLength(s, s - d, std::min(maxLen, MaxRepeatLength));
      if (len < 2) continue;
      bestRepLen = std::max(bestRepLen, len);
      consider(len, d, static_cast<uint16_t>(SymRepeatDistance + r), repCost(r, len));
      // A shorter repeat can sit better with what follows; the lazy step decides.
    }
    if (bestRepLen >= static_cast<uint32_t>(p.niceLength)) return c;
    // Hash chains for long matches.
    if (maxLen >= 3) {
      uint32_t cand = f.head[hash3(s)];
      uint32_t longest = 2;
      int depth = p.chainDepth;
      const uint32_t qq = static_cast<uint32_t>(q) + 1;
      while (cand && depth-- > 0) {
        const uint32_t dist = qq - cand;
        if (dist == 0 || dist > maxDist) break;
        const uint8_t* m = s - dist;
        if (m[longest] == s[longest] && m[0] == s[0]) {
          const uint32_t lim = std::min(maxLen, MaxLongLength);
          const uint32_t len = matchLength(s, m, lim);
          if (len > longest) {
            if (len >= minLongLength(dist)) {
              // Long codes top out at 258 plus the bonus of the distance.
              const uint32_t codable = std::min(len, 258 + longLengthBonus(dist));
              consider(codable, dist, static_cast<uint16_t>(SymLongMatch), longCost(codable, dist));
              longest = len;
              if (len >= static_cast<uint32_t>(p.niceLength) || len == lim) break;
            }
          }
        }
        const uint32_t next = f.prev[(cand - 1) & (ChainSize - 1)];
        if (next >= cand) break;  // the link was overwritten by a newer position
        cand = next;
      }
    }
    // Two bytes at a short distance.
    if (c.len < 3) {
      const uint32_t cand = f.head2[hash2(s)];
      const uint32_t dist = static_cast<uint32_t>(q) + 1 - cand;
      if (cand && dist >= 1 && dist <= 256 && dist <= maxDist && s[-static_cast<int64_t>(dist)] == s[0] &&
          s[1 - static_cast<int64_t>(dist)] == s[1]) {
        const uint32_t x = dist - 1;
        const uint32_t k = x < 4 ? 0 : x < 8 ? 1 : x < 16 ? 2 : x < 32 ? 3 : x < 64 ? 4 : x < 128 ? 5 : x < 192 ? 6 : 7;
        consider(2, dist, static_cast<uint16_t>(SymShortMatch + k),
                 coder.prices.main[SymShortMatch + k] + lzSlots().shortBits[k]);
      }
    }
    return c;
  }

  // Sends the candidate and moves the distance state as the decoder will.
  void emit(const Candidate& c) {
    LzToken t{c.sym, c.len, c.dist};
    if (c.sym == SymRepeatLast) {
      // Nothing moves.
    } else if (c.sym >= SymRepeatDistance && c.sym < SymShortMatch) {
      const uint32_t r = c.sym - SymRepeatDistance;
      for (uint32_t i = r; i > 0; --i) ds.rep[i] = ds.rep[i - 1];
      ds.rep[0] = c.dist;
    } else if (c.sym >= SymShortMatch && c.sym < SymLongMatch) {
      ds.push(c.dist);
    } else {
      t.sym = static_cast<uint16_t>(SymLongMatch + lzSlots().lengthSlot[c.len - 3 - longLengthBonus(c.dist)]);
      ds.push(c.dist);
    }
    ds.lastDist = c.dist;
    ds.lastLen = c.len;
    coder.add(t);
  }
};

LzEncoder::LzEncoder(int level)
    : level_(std::min(5, std::max(1, level))),
      params_(lzLevelParams(level_)),
      finder_(new LzMatchFinder),
      coder_(new LzBlockCoder(params_.blockTokens)),
      state_(new LzEncoderState) {}

LzEncoder::~LzEncoder() = default;

uint8_t LzEncoder::methodByte() const { return static_cast<uint8_t>(0x30 + level_); }

bool LzEncoder::beginFile(PackedSink& sink, bool solid) {
  sink_ = &sink;
  coder_->beginFile(&sink, solid);
  fileStart_ = finder_->end();
  if (!solid) {
    finder_->minPos = fileStart_;
    state_->dist = DistanceState();
  }
  state_->filters.clear();
  state_->nextFilter = 0;
  return true;
}

void LzEncoder::addFilterRecord(uint64_t position, const uint8_t* record, size_t size) {
  const uint32_t index = coder_->addFilterRecord(record, size);
  state_->filters.emplace_back(fileStart_ + position, index);
}

bool LzEncoder::encode(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, InputSlice);
    finder_->append(data, n);
    data += n;
    size -= n;
    compressPending(false);
    if (coder_->sinkFailed()) return false;
  }
  return true;
}

bool LzEncoder::finishFile() {
  compressPending(true);
  return coder_->finishFile();
}

void LzEncoder::compressPending(bool final) {
  LzMatchFinder& f = *finder_;
  LzParser parser{params_, f, *coder_, state_->dist};
  const uint64_t stop = final ? f.end() : (f.end() > Lookahead ? f.end() - Lookahead : 0);
  auto& filters = state_->filters;
  size_t& nextFilter = state_->nextFilter;
  while (f.pos < stop) {
    const uint64_t q = f.pos;
    // A filter record goes out right before the symbol that codes its first byte, so no
    // match may run across that position.
    uint64_t barrier = f.end();
    while (nextFilter < filters.size() && filters[nextFilter].first <= q) {
      coder_->add(LzToken{static_cast<uint16_t>(SymFilter), 0, filters[nextFilter].second});
      ++nextFilter;
    }
    if (nextFilter < filters.size()) barrier = std::min(barrier, filters[nextFilter].first);
    f.insertUpTo(q);
    const uint32_t maxLen = static_cast<uint32_t>(std::min<uint64_t>(barrier - q, MaxLongLength));
    Candidate c = parser.best(q, maxLen, state_->dist);
    // Lazy steps: a literal now may buy a clearly better match one or two bytes on.
    // A match this long is kept as it is: a later start seldom beats it by enough to pay.
    const uint32_t lazyLimit = static_cast<uint32_t>(params_.niceLength / 2);
    for (int step = 0; step < params_.lazySteps && c.len >= 2 && c.len < lazyLimit; ++step) {
      const uint64_t q1 = q + 1 + static_cast<uint64_t>(step);
      if (q1 >= barrier || q1 + 2 > f.end()) break;
      f.insertUpTo(q1);
      const uint32_t max1 = static_cast<uint32_t>(std::min<uint64_t>(barrier - q1, MaxLongLength));
      const Candidate c1 = parser.best(q1, max1, state_->dist);
      if (c1.gain > c.gain + 1 + step * 2) {
        c.len = 0;  // take literals up to q1 and look again there
        break;
      }
    }
    if (c.len < 2 || c.gain <= 0) {
      coder_->add(LzToken{*f.at(q), 0, 0});
      f.pos = q + 1;
      continue;
    }
    parser.emit(c);
    f.pos = q + c.len;
    // Long matches at the fast level enter only their first positions into the chains.
    if (level_ == 1 && c.len > 16) {
      f.insertUpTo(q + 8);
      f.inserted = f.pos;
    }
  }
}
