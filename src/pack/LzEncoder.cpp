#include "pack/LzEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pack/LzBlockCoder.h"
#include "pack/LzSymbols.h"
#include "platform/ErrorReporter.h"
#include "platform/Memory.h"

namespace {

// Bytes the parser keeps ahead of its position while more input may come: the longest match.
constexpr size_t Lookahead = MaxLongLength + 8;
constexpr size_t InputSlice = 1 << 20;
constexpr int HashBits = 20;
constexpr uint32_t ChainSize = WindowSize;  // one link per position of the window
// Data that does not compress (packed or encrypted files) is passed over ever faster: after
// SkipAfter positions in a row without a match, each search is followed by more literals that
// are not searched (one more per 2^SkipShift misses, at most SkipMax). The first match found
// ends it. Every SkipStride-th of the bytes passed over still enters the four-byte chains;
// as SkipMax is odd, the searches over a later copy meet one of them within SkipStride
// searches, so that the copy is found from near its start.
constexpr uint32_t SkipAfter = 64;
constexpr int SkipShift = 4;
constexpr uint64_t SkipMax = 63;
constexpr uint64_t SkipStride = 8;
// A lazy step after a match this long looks at a quarter of the candidates: a later start
// seldom beats it.
constexpr uint32_t LazyGoodLength = 16;

// Asks for the cache line of p ahead of its use. In asm: the compiler drops the builtin where
// it sees no later use of the address in the same function.
inline void prefetch(const void* p) {
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

inline uint32_t hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// The chains link positions with the same four bytes: three-byte hashing puts far more
// useless candidates on a chain in binary data, and walking them is what costs the time.
// Three-byte matches come from a table of the latest position per three bytes instead.
inline uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - HashBits);
}
// The fast level's buckets hold only four positions each: hashing five bytes keeps them for
// strings that are likely to go on matching, where four bytes fill them with chance agreements.
// 2^17 buckets (2 MiB) stay in the processor's caches far better than more, and find about as
// much: sizes on code and text are smaller than with four bytes into 2^20 buckets.
constexpr int BucketBits = 17;
inline uint32_t hash5(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  const uint64_t x = uint64_t(v) | uint64_t(p[4]) << 32;
  return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> (64 - BucketBits));
}
constexpr int Hash3Bits = 16;
inline uint32_t hash3small(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - Hash3Bits);
}
// The same hash from one load, where a fourth byte may be read (the low three bytes of a
// little-endian word are the first three).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "hash3of4 reads a little-endian word");
inline uint32_t hash3of4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ((v & 0xFFFFFFu) * 2654435761u) >> (32 - Hash3Bits);
}

// The match finder's big tables, zeroed on demand by the system (a small file touches only a
// few pages). Once the stream is long enough they move to memory that the system may back
// with large pages: they are read at random all over, and with ordinary pages almost every
// access also misses the address translation cache.
struct LzTables {
  std::vector<std::pair<void*, size_t>> maps;  // the moved tables and their sizes

  // Moves a table (from zeroed) into a block of its own on large pages and returns it, or p
  // where that cannot be had.
  void* moveToLargePages(void* p, size_t bytes) {
    void* to = moveToLarge(p, bytes);
    if (to == nullptr) return p;
    maps.emplace_back(to, bytes);
    return to;
  }
  void release(void* p) {
    for (auto it = maps.begin(); it != maps.end(); ++it) {
      if (it->first == p) {
        releaseLarge(it->first, it->second);
        maps.erase(it);
        return;
      }
    }
    std::free(p);
  }
  static void* zeroed(size_t bytes) { return std::calloc(bytes, 1); }
};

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
    case 4: return {16, 96, 3, WindowSize - 1, 8192};   // the optimal parse on short chains
    case 5: return {64, 128, 3, WindowSize - 1, 8192};  // lazySteps 3: the optimal parse
    default: return {40, 96, 1, WindowSize - 1, 16384};
  }
}

// History, lookahead and the match candidates over absolute stream positions (32-bit,
// wrapping: every candidate is checked against the bytes, so an aliased entry only costs time).
//
// Three ways to keep the candidates of a hash (of four bytes; of five in the buckets), by level:
//  - buckets (the fast level): the Ways newest positions per hash in a quarter of a cache line,
//    shifted on each insert;
//  - rows (the lazy levels): the RowWays newest positions per row in a ring, each with a tag
//    of eight further hash bits, the row's tags in one cache line. A search compares the
//    tags at once and looks only at the positions whose tag agrees: their addresses are all
//    known up front, so their bytes are fetched side by side instead of one cache miss after
//    another as along a chain, and positions of other four-byte strings in the row are mostly
//    never touched;
//  - chains (the optimal parse): a head per hash and a link per window position, which reach
//    every earlier position of the hash however far the walk goes.
enum class LzFinderKind { Buckets, Rows, Chains };

struct LzMatchFinder {
  static constexpr int Ways = 4;
  static constexpr int RowWays = 64;
  static constexpr int RowBits = 16;
  LzTables tables;           // first: the tables below come from it
  std::vector<uint8_t> buf;  // stream bytes [base, base + buf.size())
  uint64_t base = 0;
  uint64_t pos = 0;       // next position to parse
  uint64_t inserted = 0;  // positions below this are in the chains
  uint64_t minPos = 0;    // matches may not reach before this (start of a non-solid file)
  LzFinderKind kind;
  uint32_t* head = nullptr;
  uint32_t* prev = nullptr;
  uint32_t* bucket = nullptr;    // Ways positions per hash, newest first (instead of head and prev)
  uint32_t* rowPos = nullptr;    // RowWays positions per row
  uint8_t* rowTags = nullptr;    // their tags, a row to a cache line
  void* rowTagsBlock = nullptr;  // rowTags' allocation
  uint8_t* rowFirst = nullptr;   // per row the slot of the newest position (the ring runs down)
  uint32_t* head2;
  uint32_t* head3;
  // Bytes the four-byte (the buckets: five-byte) hash reads from a position.
  uint64_t hashBytes;
  bool largePages = false;  // the big tables have been moved (see useLargePages)

  // Zeroed on demand by the system: a small file touches only a few pages of the 20 MiB of
  // chains, so an encoder per small file stays cheap.
  explicit LzMatchFinder(LzFinderKind k)
      : kind(k),
        head2(zeroed<uint32_t>(size_t(1) << 16)),
        head3(zeroed<uint32_t>(size_t(1) << Hash3Bits)),
        hashBytes(k == LzFinderKind::Buckets ? 5 : 4) {
    switch (kind) {
      case LzFinderKind::Buckets: bucket = zeroed<uint32_t>(size_t(Ways) << BucketBits); break;
      case LzFinderKind::Rows:
        rowPos = zeroed<uint32_t>(size_t(RowWays) << RowBits);
        rowTagsBlock = zeroed<uint8_t>((size_t(RowWays) << RowBits) + 64);
        rowTags = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rowTagsBlock) + 63) &
                                             ~uintptr_t(63));
        rowFirst = zeroed<uint8_t>(size_t(1) << RowBits);
        break;
      case LzFinderKind::Chains:
        head = zeroed<uint32_t>(size_t(1) << HashBits);
        prev = zeroed<uint32_t>(ChainSize);
        break;
    }
  }
  ~LzMatchFinder() {
    tables.release(head);
    tables.release(prev);
    tables.release(bucket);
    tables.release(rowPos);
    tables.release(rowTagsBlock);
    tables.release(rowFirst);
    tables.release(head2);
    tables.release(head3);
  }
  LzMatchFinder(const LzMatchFinder&) = delete;
  LzMatchFinder& operator=(const LzMatchFinder&) = delete;
  // Once the stream is this long, the big tables go into large pages: a small file (or a
  // filter's trial) leaves most of their ordinary pages untouched, and costs no more.
  static constexpr uint64_t LargePagesAt = uint64_t(4) << 20;
  template <class T>
  void moveToLargePages(T*& table, size_t n) {
    if (table) table = static_cast<T*>(tables.moveToLargePages(table, n * sizeof(T)));
  }
  void useLargePages() {
    largePages = true;
    moveToLargePages(bucket, size_t(Ways) << BucketBits);
    moveToLargePages(rowPos, size_t(RowWays) << RowBits);
    moveToLargePages(head, size_t(1) << HashBits);
    moveToLargePages(prev, size_t(ChainSize));
    if (rowTagsBlock) {
      const size_t offset = static_cast<size_t>(rowTags - static_cast<uint8_t*>(rowTagsBlock));
      const size_t size = (size_t(RowWays) << RowBits) + 64;
      void* moved = tables.moveToLargePages(rowTagsBlock, size);
      if (moved != rowTagsBlock) {
        // The tags must stay on a cache line boundary, which may lie elsewhere in the new block.
        uint8_t* block = static_cast<uint8_t*>(moved);
        uint8_t* tags =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(63));
        std::memmove(tags, block + offset, size_t(RowWays) << RowBits);
        rowTagsBlock = moved;
        rowTags = tags;
      }
    }
  }
  template <class T>
  T* zeroed(size_t n) {
    void* p = tables.zeroed(n * sizeof(T));
    if (!p) errorReporter().reportOutOfMemory();
    return static_cast<T*>(p);
  }

  // The row of the four bytes at p in the high bits, its tag in the next eight.
  static uint64_t rowHash(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return uint64_t(v) * 0x9E3779B97F4A7C15ull;
  }
  static uint32_t rowOf(uint64_t h) { return static_cast<uint32_t>(h >> (64 - RowBits)); }
  static uint8_t tagOf(uint64_t h) { return static_cast<uint8_t>(h >> (56 - RowBits)); }

  // Bit i set when tag i of the row equals tag.
  static uint64_t tagMatches(const uint8_t* tags, uint8_t tag) {
    uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(tag));
    for (int i = 0; i < RowWays; i += 16) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(tags + i));
      m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t))))
           << i;
    }
#else
    const uint32_t spread = 0x01010101u * tag;
    const uint32_t low7 = 0x7F7F7F7Fu;
    for (int i = 0; i < RowWays; i += 4) {
      uint32_t x;
      std::memcpy(&x, tags + i, 4);
      x ^= spread;                                     // a zero byte where the tag agrees
      uint32_t z = ~(((x & low7) + low7) | x | low7);  // 0x80 in exactly the zero bytes
      z = ((z >> 7) * 0x00204081u) >> 21;              // the four flags in bits 0..3
      m |= static_cast<uint64_t>(z & 15) << i;
    }
#endif
    return m;
  }

  // Makes qq (a position + 1) the newest of its four-byte hash.
  void link(const uint8_t* s, uint32_t qq) {
    switch (kind) {
      case LzFinderKind::Buckets: {
        uint32_t* b = bucket + (size_t(hash5(s)) << 2);
        b[3] = b[2];
        b[2] = b[1];
        b[1] = b[0];
        b[0] = qq;
        break;
      }
      case LzFinderKind::Rows: {
        const uint64_t h = rowHash(s);
        const uint32_t row = rowOf(h);
        const uint32_t slot = (rowFirst[row] - 1u) & (RowWays - 1);
        rowFirst[row] = static_cast<uint8_t>(slot);
        const size_t at = (size_t(row) * RowWays) + slot;
        rowPos[at] = qq;
        rowTags[at] = tagOf(h);
        break;
      }
      case LzFinderKind::Chains: {
        const uint32_t h = hash4(s);
        prev[(qq - 1) & (ChainSize - 1)] = head[h];
        head[h] = qq;
        break;
      }
    }
  }

  // Calls visit(candidate) (a position + 1) for up to depth earlier positions that may share
  // the four bytes at s (the bytes of position qq - 1), newest first, until visit returns false.
  template <class Visit>
  void forEachCandidate(const uint8_t* s, uint32_t qq, int depth, Visit&& visit) const {
    switch (kind) {
      case LzFinderKind::Buckets: {
        const uint32_t* b = bucket + (size_t(hash5(s)) << 2);
        for (int k = 0; k < Ways; ++k) prefetch(s - (qq - b[k]));
        for (int k = 0; k < Ways && k < depth && b[k] && visit(b[k]); ++k) {
        }
        break;
      }
      case LzFinderKind::Rows: {
        const uint64_t h = rowHash(s);
        const uint32_t row = rowOf(h);
        const size_t start = size_t(row) * RowWays;
        const uint32_t first = rowFirst[row];
        uint64_t m = tagMatches(rowTags + start, tagOf(h));
        m = first ? (m >> first) | (m << (RowWays - first)) : m;  // bit i: the i-th newest
        // All candidates' bytes are asked for before the first is compared: the comparisons'
        // branches are hard to predict, and each miss would otherwise wait for the one before.
        uint32_t cands[RowWays];
        int n = 0;
        for (; m && n < depth; m &= m - 1) {
          const uint32_t slot = (first + static_cast<uint32_t>(__builtin_ctzll(m))) & (RowWays - 1);
          const uint32_t cand = rowPos[start + slot];
          cands[n++] = cand;
          prefetch(s - (qq - cand));
        }
        for (int i = 0; i < n && cands[i] && visit(cands[i]); ++i) {
        }
        break;
      }
      case LzFinderKind::Chains: {
        uint32_t cand = head[hash4(s)];
        while (cand && depth-- > 0) {
          // The next link is loaded before the bytes are compared, so that the two loads
          // (both usually cache misses) overlap instead of waiting for each other.
          const uint32_t next = prev[(cand - 1) & (ChainSize - 1)];
          if (!visit(cand)) break;
          if (next >= cand) break;  // the link was overwritten by a newer position
          cand = next;
        }
        break;
      }
    }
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
    if (!largePages && end() >= LargePagesAt) useLargePages();
  }

  // Enters every SkipStride-th position up to (not including) p into the four-byte chains
  // only: skipped over in a stretch that does not compress, where the short tables would only
  // cost time.
  void insertLongOnlyUpTo(uint64_t p) {
    const uint64_t limit = std::min(p, end() >= hashBytes ? end() - hashBytes + 1 : 0);
    const uint64_t from = (std::max(inserted, base) + SkipStride - 1) & ~(SkipStride - 1);
    for (uint64_t q = from; q < limit; q += SkipStride) {
      if (q + SkipStride < limit) prefetchInsert(q + SkipStride);
      link(at(q), static_cast<uint32_t>(q) + 1);
    }
    inserted = std::max(inserted, p);
  }

  // Enters positions up to (not including) p into the chains.
  void insertUpTo(uint64_t p) {
    const uint64_t limit = std::min(p, end() >= hashBytes ? end() - hashBytes + 1 : 0);
    const uint64_t from = std::max(inserted, base);
    prefetchInserts(from, limit);
    for (uint64_t q = from; q < limit; ++q) {
      if (q + PrefetchAhead < limit) prefetchInsert(q + PrefetchAhead);
      const uint8_t* s = at(q);
      const uint32_t qq = static_cast<uint32_t>(q) + 1;  // 0 marks an empty slot
      link(s, qq);
      head2[hash2(s)] = qq;
      head3[hash3of4(s)] = qq;  // q + 3 < end()
    }
    inserted = std::max(inserted, p);
  }

  // The rows of a run of inserts (the positions inside a match) are far apart in memory and
  // rarely cached: they are asked for a few positions ahead, so that their misses overlap.
  static constexpr uint64_t PrefetchAhead = 16;
  void prefetchInsert(uint64_t q) const {
    if (kind == LzFinderKind::Buckets) {
      prefetch(bucket + (size_t(hash5(at(q))) << 2));
    } else if (kind == LzFinderKind::Rows) {
      const uint32_t row = rowOf(rowHash(at(q)));
      prefetch(rowTags + size_t(row) * RowWays);
      prefetch(rowPos + size_t(row) * RowWays + ((rowFirst[row] - 1u) & (RowWays - 1)));
    }
  }
  // The same for what a search at q will read first. For the buckets, whose search reads little
  // else: also the bytes of q's candidates, and the bucket of q + 1 (so that in a run of
  // literals each bucket is asked for a step before its candidates are, and those a step
  // before the search compares them).
  void prefetchSearch(uint64_t q) const {
    if (q + hashBytes > end()) return;
    prefetch(head3 + hash3of4(at(q)));
    if (kind == LzFinderKind::Buckets) {
      const uint8_t* s = at(q);
      const uint32_t* b = bucket + (size_t(hash5(s)) << 2);
      const uint32_t qq = static_cast<uint32_t>(q) + 1;
      for (int k = 0; k < Ways; ++k)
        if (b[k]) prefetch(s - (qq - b[k]));
      if (q + 1 + hashBytes <= end()) prefetch(bucket + (size_t(hash5(s + 1)) << 2));
    } else if (kind == LzFinderKind::Rows) {
      const uint32_t row = rowOf(rowHash(at(q)));
      const uint32_t* pos = rowPos + size_t(row) * RowWays;
      prefetch(rowTags + size_t(row) * RowWays);
      prefetch(pos + ((rowFirst[row] - 1u) & (RowWays - 1)));
      prefetch(pos + ((rowFirst[row] + 15u) & (RowWays - 1)));
    }
  }
  void prefetchInserts(uint64_t from, uint64_t limit) const {
    if (limit - from < 2 || from >= limit) return;
    for (uint64_t q = from; q < limit && q < from + PrefetchAhead; ++q) prefetchInsert(q);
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

// How a coded match moves the decoder's distance state (sym: 258, 259+r, 263+k, or any long code).
void applyMatch(DistanceState& ds, uint32_t sym, uint32_t len, uint32_t dist) {
  if (sym == SymRepeatLast) return;
  if (sym >= SymRepeatDistance && sym < SymShortMatch) {
    for (uint32_t i = sym - SymRepeatDistance; i > 0; --i) ds.rep[i] = ds.rep[i - 1];
    ds.rep[0] = dist;
  } else {
    ds.push(dist);
  }
  ds.lastDist = dist;
  ds.lastLen = len;
}

struct LzEncoderState {
  DistanceState dist;
  std::vector<std::pair<uint64_t, uint32_t>> filters;  // (absolute position, record index)
  size_t nextFilter = 0;
};

namespace {

// One position of the optimal parse: the cheapest way found to get there.
struct OptimalNode {
  uint32_t cost;
  uint32_t from;
  Candidate via;  // the step that arrives here (len 0: a literal, via.sym the byte)
  DistanceState state;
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
    int bits = coder.prices.main[SymLongMatch + k] + s.lengthBits[k] + coder.prices.dist[d] +
               s.distanceBits[d];
    if (d >= 10) bits += coder.prices.low[0] - 4;
    return bits;
  }

  int repCost(uint32_t r, uint32_t len) const {
    const LzSlots& s = lzSlots();
    const uint32_t k = s.lengthSlot[len - 2];
    return coder.prices.main[SymRepeatDistance + r] + coder.prices.rep[k] + s.lengthBits[k];
  }

  // The best way to code the bytes at q, with at most maxLen of them, given the state ds.
  Candidate best(uint64_t q, uint32_t maxLen, const DistanceState& st, int depth) const {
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
      const uint32_t qq = static_cast<uint32_t>(q) + 1;
      uint32_t longest = 2;
      const uint32_t c3 = f.head3[hash3small(s)];
      const uint32_t d3 = qq - c3;
      if (c3 && d3 >= 1 && d3 <= maxDist && d3 < 0x2000 && std::memcmp(s, s - d3, 3) == 0) {
        // Below 0x2000 the long codes reach 258 bytes.
        const uint32_t len = matchLength(s, s - d3, std::min(maxLen, 258u));
        consider(len, d3, static_cast<uint16_t>(SymLongMatch), longCost(len, d3));
        longest = len;
      }
      // Nothing longer than what the table gave can be had (and s[longest] must stay inside).
      // False once nothing better can come (the caller stops looking).
      auto tryCandidate = [&](uint32_t cand) {
        const uint32_t dist = qq - cand;
        if (dist == 0 || dist > maxDist) return false;
        const uint8_t* m = s - dist;
        if (m[longest] == s[longest] && m[0] == s[0]) {
          const uint32_t lim = std::min(maxLen, MaxLongLength);
          const uint32_t len = matchLength(s, m, lim);
          if (len > longest && len >= minLongLength(dist)) {
            // Long codes top out at 258 plus the bonus of the distance.
            const uint32_t codable = std::min(len, 258 + longLengthBonus(dist));
            consider(codable, dist, static_cast<uint16_t>(SymLongMatch), longCost(codable, dist));
            longest = len;
            if (len >= static_cast<uint32_t>(p.niceLength) || len == lim) return false;
          }
        }
        return true;
      };
      // Nothing longer than what the table gave can be had (and s[longest] must stay inside).
      if (maxLen >= f.hashBytes && longest < maxLen) {
        f.forEachCandidate(s, qq, depth, tryCandidate);
      }
    }
    // Two bytes at a short distance.
    if (c.len < 3) {
      const uint32_t cand = f.head2[hash2(s)];
      const uint32_t dist = static_cast<uint32_t>(q) + 1 - cand;
      if (cand && dist >= 1 && dist <= 256 && dist <= maxDist &&
          s[-static_cast<int64_t>(dist)] == s[0] && s[1 - static_cast<int64_t>(dist)] == s[1]) {
        const uint32_t x = dist - 1;
        const uint32_t k = shortDistanceSlot(x);
        consider(2, dist, static_cast<uint16_t>(SymShortMatch + k),
                 coder.prices.main[SymShortMatch + k] + lzSlots().shortBits[k]);
      }
    }
    return c;
  }

  // Sends the candidate and moves the distance state as the decoder will.
  void emit(const Candidate& c) {
    LzToken t{c.sym, static_cast<uint16_t>(c.len), c.dist};
    if (c.sym >= SymLongMatch)
      t.sym = static_cast<uint16_t>(SymLongMatch +
                                    lzSlots().lengthSlot[c.len - 3 - longLengthBonus(c.dist)]);
    applyMatch(ds, c.sym, c.len, c.dist);
    coder.add(t);
  }

  // The long matches at q from the chains: for each length reached, the nearest distance.
  // Returned as (length, distance) with increasing lengths.
  void longMatches(uint64_t q, uint32_t maxLen, uint32_t maxDist,
                   std::vector<std::pair<uint32_t, uint32_t>>& out) const {
    out.clear();
    if (maxLen < 3) return;
    const uint8_t* s = f.at(q);
    uint32_t longest = 2;
    const uint32_t qq = static_cast<uint32_t>(q) + 1;
    const uint32_t lim = std::min(maxLen, MaxLongLength);
    const uint32_t c3 = f.head3[hash3small(s)];
    const uint32_t d3 = qq - c3;
    if (c3 && d3 >= 1 && d3 <= maxDist && d3 < 0x2000 && std::memcmp(s, s - d3, 3) == 0) {
      const uint32_t len = matchLength(s, s - d3, std::min(lim, 258u));
      out.emplace_back(len, d3);
      longest = len;
      if (len >= static_cast<uint32_t>(p.niceLength) || len == lim) return;
    }
    if (maxLen < 4) return;
    f.forEachCandidate(s, qq, p.chainDepth, [&](uint32_t cand) {
      const uint32_t dist = qq - cand;
      if (dist == 0 || dist > maxDist) return false;
      const uint8_t* m = s - dist;
      if (m[longest] == s[longest] && m[0] == s[0]) {
        const uint32_t len = matchLength(s, m, lim);
        if (len > longest && len >= minLongLength(dist)) {
          out.emplace_back(std::min(len, 258 + longLengthBonus(dist)), dist);
          longest = len;
          if (len >= static_cast<uint32_t>(p.niceLength) || len == lim) return false;
        }
      }
      return true;
    });
  }

  // Price-driven parse of up to Span positions from q: the cheapest path of literals and
  // matches by the last tables' code lengths, each node carrying the distance state its path
  // leaves. Emits the path and returns the position after it.
  uint64_t optimal(uint64_t q, uint64_t limit) {
    constexpr uint32_t Span = 2048;
    const uint32_t span = static_cast<uint32_t>(std::min<uint64_t>(Span, limit - q));
    std::vector<OptimalNode>& nodes = nodes_;
    nodes.assign(span + 1, OptimalNode{UINT32_MAX, 0, Candidate(), DistanceState()});
    nodes[0].cost = 0;
    nodes[0].state = ds;
    std::vector<std::pair<uint32_t, uint32_t>>& found = found_;
    const uint8_t* price = coder.prices.main;
    const LzSlots& sl = lzSlots();
    uint32_t end = span;
    auto relax = [&](uint32_t from, uint32_t to, uint32_t add, uint16_t sym, uint32_t len,
                     uint32_t dist) {
      const uint32_t c = nodes[from].cost + add;
      if (c < nodes[to].cost) {
        nodes[to].cost = c;
        nodes[to].from = from;
        nodes[to].via.sym = sym;
        nodes[to].via.len = len;
        nodes[to].via.dist = dist;
      }
    };
    for (uint32_t i = 0; i < end; ++i) {
      if (nodes[i].cost == UINT32_MAX) continue;
      if (i > 0) {
        // The state this node's best path leaves behind.
        const OptimalNode& n = nodes[i];
        nodes[i].state = nodes[n.from].state;
        if (n.via.len) applyMatch(nodes[i].state, n.via.sym, n.via.len, n.via.dist);
      }
      const DistanceState& st = nodes[i].state;
      const uint64_t at = q + i;
      f.insertUpTo(at);
      const uint8_t* s = f.at(at);
      const uint32_t room = end - i;
      const uint32_t maxDist = static_cast<uint32_t>(std::min<uint64_t>(at - f.minPos, p.window));
      relax(i, i + 1, price[s[0]], s[0], 0, 0);
      if (room < 2) continue;
      if (st.lastLen && st.lastLen <= room && st.lastDist <= maxDist &&
          matchLength(s, s - st.lastDist, st.lastLen) == st.lastLen)
        relax(i, i + st.lastLen, price[SymRepeatLast], SymRepeatLast, st.lastLen, st.lastDist);
      uint32_t longestRep = 0;
      for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t d = st.rep[r];
        if (d == 0 || d > maxDist) continue;
        const uint32_t len = matchLength(s, s - d, std::min(room, MaxRepeatLength));
        longestRep = std::max(longestRep, len);
        for (uint32_t l = 2; l <= len; ++l)
          relax(i, i + l, repCost(r, l), static_cast<uint16_t>(SymRepeatDistance + r), l, d);
      }
      longMatches(at, room, maxDist, found);
      uint32_t from = 3;
      for (const auto& m : found) {
        const uint32_t d = m.second;
        for (uint32_t l = std::max(from, minLongLength(d)); l <= m.first; ++l)
          relax(i, i + l, static_cast<uint32_t>(longCost(l, d)),
                static_cast<uint16_t>(SymLongMatch), l, d);
        from = m.first + 1;
      }
      const uint32_t c2 = f.head2[hash2(s)];
      const uint32_t d2 = static_cast<uint32_t>(at) + 1 - c2;
      if (c2 && d2 >= 1 && d2 <= 256 && d2 <= maxDist && s[-static_cast<int64_t>(d2)] == s[0] &&
          s[1 - static_cast<int64_t>(d2)] == s[1]) {
        const uint32_t x = d2 - 1;
        const uint32_t k = shortDistanceSlot(x);
        relax(i, i + 2, price[SymShortMatch + k] + sl.shortBits[k],
              static_cast<uint16_t>(SymShortMatch + k), 2, d2);
      }
      // A match this long is taken as it stands: the parse ends behind it.
      const uint32_t best = std::max(longestRep, found.empty() ? 0u : found.back().first);
      if (best >= static_cast<uint32_t>(p.niceLength)) {
        end = std::min(end, i + best);
        break;
      }
    }
    // Walk back from the end and send the path forwards.
    std::vector<uint32_t>& path = path_;
    path.clear();
    for (uint32_t i = end; i > 0; i = nodes[i].from) path.push_back(i);
    for (size_t k = path.size(); k-- > 0;) {
      const Candidate& c = nodes[path[k]].via;
      if (c.len == 0) {
        coder.add(LzToken{c.sym, 0, 0});
      } else {
        emit(c);
      }
    }
    return q + end;
  }

  std::vector<OptimalNode> nodes_;
  std::vector<std::pair<uint32_t, uint32_t>> found_;
  std::vector<uint32_t> path_;
};

LzEncoder::LzEncoder(int level)
    : level_(std::min(5, std::max(1, level))),
      params_(lzLevelParams(level_)),
      finder_(new LzMatchFinder(params_.lazySteps >= 3                      ? LzFinderKind::Chains
                                : params_.chainDepth <= LzMatchFinder::Ways ? LzFinderKind::Buckets
                                                                            : LzFinderKind::Rows)),
      coder_(new LzBlockCoder(params_.blockTokens)),
      state_(new LzEncoderState) {}

LzEncoder::~LzEncoder() = default;

uint8_t LzEncoder::methodByte() const { return static_cast<uint8_t>(0x30 + level_); }

bool LzEncoder::beginFile(PackedSink& sink, bool solid) {
  sink_ = &sink;
  restartProgress();
  coder_->beginFile(&sink, solid);
  fileStart_ = finder_->end();
  if (!solid) {
    finder_->minPos = fileStart_;
    state_->dist = DistanceState();
  }
  state_->filters.clear();
  state_->nextFilter = 0;
  misses_ = 0;
  ahead_.valid = false;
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
  LzParser parser{params_, f, *coder_, state_->dist, {}, {}, {}};
  const uint64_t stop = final ? f.end() : (f.end() > Lookahead ? f.end() - Lookahead : 0);
  auto& filters = state_->filters;
  size_t& nextFilter = state_->nextFilter;
  while (f.pos < stop) {
    const uint64_t q = f.pos;
    reportCoded(q - fileStart_);
    // A filter record goes out right before the symbol that codes its first byte, so no
    // match may run across that position.
    uint64_t barrier = f.end();
    while (nextFilter < filters.size() && filters[nextFilter].first <= q) {
      coder_->add(LzToken{static_cast<uint16_t>(SymFilter), 0, filters[nextFilter].second});
      ++nextFilter;
    }
    if (nextFilter < filters.size()) barrier = std::min(barrier, filters[nextFilter].first);
    if (params_.lazySteps >= 3) {
      f.pos =
          parser.optimal(q, std::min<uint64_t>(barrier, final ? f.end() : stop + MaxLongLength));
      continue;
    }
    f.insertUpTo(q);
    f.prefetchSearch(q + 1);
    const uint32_t maxLen = static_cast<uint32_t>(std::min<uint64_t>(barrier - q, MaxLongLength));
    // The lazy step before may have searched here already, with the same state and prices.
    Candidate c = ahead_.valid && ahead_.pos == q && ahead_.maxLen == maxLen &&
                          ahead_.prices == coder_->pricesVersion()
                      ? ahead_.found
                      : parser.best(q, maxLen, state_->dist, params_.chainDepth);
    ahead_.valid = false;
    // Lazy steps: a literal now may buy a clearly better match one or two bytes on.
    // A match this long is kept as it is: a later start seldom beats it by enough to pay.
    const uint32_t lazyLimit = static_cast<uint32_t>(params_.niceLength / 2);
    bool deferred = false;
    for (int step = 0; step < params_.lazySteps && c.len >= 2 && c.len < lazyLimit; ++step) {
      const uint64_t q1 = q + 1 + static_cast<uint64_t>(step);
      if (q1 >= barrier || q1 + 2 > f.end()) break;
      f.insertUpTo(q1);
      const uint32_t max1 = static_cast<uint32_t>(std::min<uint64_t>(barrier - q1, MaxLongLength));
      const Candidate c1 =
          parser.best(q1, max1, state_->dist,
                      c.len >= LazyGoodLength ? params_.chainDepth / 4 : params_.chainDepth);
      if (c1.gain > c.gain + 1 + step * 2) {
        if (step == 0) ahead_ = {true, q1, max1, coder_->pricesVersion(), c1};
        c.len = 0;  // take literals up to q1 and look again there
        deferred = true;
        break;
      }
    }
    if (c.len < 2 || c.gain <= 0) {
      uint64_t step = 1;
      if (!deferred && ++misses_ > SkipAfter) {
        step = std::min<uint64_t>(
            {1 + ((misses_ - SkipAfter) >> SkipShift), SkipMax, barrier - q, stop - q});
        step = std::max<uint64_t>(step, 1);
      }
      coder_->addLiterals(f.at(q), static_cast<size_t>(step));
      f.pos = q + step;
      if (step > 1) f.insertLongOnlyUpTo(f.pos);
      continue;
    }
    misses_ = 0;
    f.prefetchSearch(q + c.len);
    parser.emit(c);
    f.pos = q + c.len;
    // Long matches enter only their first positions into the chains: the rest would add
    // little but time, and fill the rows with copies of the same bytes.
    if (level_ == 1 && c.len > 16) {
      f.insertUpTo(q + 8);
      f.inserted = f.pos;
    } else if (c.len > 128) {
      f.insertUpTo(q + 64);
      f.inserted = f.pos;
    }
  }
}
