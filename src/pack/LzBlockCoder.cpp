/*
 * Turns a file's tokens into blocks of Huffman-coded symbols, normally preceded by a set of four
 * tables, and hands the packed bytes to the sink. Tokens gather in segments; closing one compares
 * its statistics with those of the block so far and either joins the two or writes the block out
 * first. The lengths, codes and low-bit state kept here mirror what the decoder holds at the same
 * point of the stream. They outlive the end of a file, so that a solid successor can go on without
 * sending tables. The order is beginFile, the segments, then finishFile, which also reports a sink
 * failure from earlier blocks.
 */
#include "pack/LzBlockCoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/HuffmanBuilder.h"

namespace {

constexpr int MaxSegmentsPerBlock = 64;
// lengths_ and codes_ hold the four tables back to back: main, distance, low distance, repeat
// length. This is also the order in which they are sent, since lengthCodes walks the array from
// the front.
constexpr int LowTableOffset = MainSymbols + DistanceSymbols;
constexpr int RepTableOffset = LowTableOffset + LowDistanceSymbols;

// Ideal size in bits of the counted symbols under a code made for them. Counts 3 and 1 give 3 *
// log2(4/3) + 1 * log2(4), about 3.25 bits. Zero counts are skipped, as the division has no result
// for them.
double entropyBits(const uint32_t* counts, int n) {
  double total = 0;
  for (int i = 0; i < n; ++i) total += counts[i];
  if (total == 0) return 0;
  double bits = 0;
  for (int i = 0; i < n; ++i)
    if (counts[i]) bits += counts[i] * std::log2(total / counts[i]);
  return bits;
}

int usedSymbols(const uint32_t* counts, int n) {
  int used = 0;
  for (int i = 0; i < n; ++i) used += counts[i] != 0;
  return used;
}

// One code of the length-table transmission: a pre-table symbol and its extra bits.
struct PreCode {
  uint8_t sym;
  uint8_t extraBits;
  uint8_t extra;
};

// Run-length codes for the whole length array. Runs are looked for in the new lengths themselves,
// even with delta set; just the single values that remain are sent as differences.
void lengthCodes(const uint8_t* lengths, const uint8_t* previous, bool delta,
                 std::vector<PreCode>& out) {
  out.clear();
  int i = 0;
  while (i < TableLengthCount) {
    const uint8_t v = lengths[i];
    int run = 1;
    if (v == 0) {
      while (i + run < TableLengthCount && lengths[i + run] == 0 && run < 138) ++run;
      // Seven extra bits hold 0..127, hence the run limit of 138. 200 zeros become symbol 19 with
      // extra 127 (138 zeros) and symbol 19 with extra 51 (62 zeros).
      if (run >= 11) {
        out.push_back({19, 7, static_cast<uint8_t>(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        out.push_back({18, 3, static_cast<uint8_t>(run - 3)});
        i += run;
        continue;
      }
    } else if (i > 0 && v == lengths[i - 1]) {
      run = 0;
      while (i + run < TableLengthCount && lengths[i + run] == v && run < 138) ++run;
      if (run >= 11) {
        out.push_back({17, 7, static_cast<uint8_t>(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        out.push_back({16, 3, static_cast<uint8_t>(run - 3)});
        i += run;
        continue;
      }
    }
    // The difference wraps modulo 16, so it fits the same 16 symbols as a plain length: 3 after a
    // previous 5 is sent as 14, and 5 + 14 gives 3 again modulo 16.
    const uint8_t s = delta ? static_cast<uint8_t>((v - previous[i]) & 15) : v;
    out.push_back({s, 0, 0});
    ++i;
  }
}

// The pre-table's own 20 lengths: 4 bits each, 15 escaped as 15 0, zero runs as 15 z.
void writePreLengths(BitWriter& w, const uint8_t* pre) {
  for (int i = 0; i < PreSymbols;) {
    if (pre[i] == 0) {
      int run = 0;
      while (i + run < PreSymbols && pre[i + run] == 0 && run < 16) ++run;
      // Five zeros are written as 15 3. Runs below 3 go out as plain zeros, because a run of 2
      // would yield 15 0, which already means the length 15. The limit of 16 keeps run - 2 at 14
      // or less.
      if (run >= 3) {
        w.put(15, 4);
        w.put(static_cast<uint32_t>(run - 2), 4);
        i += run;
        continue;
      }
    }
    if (pre[i] == 15) {
      w.put(15, 4);
      w.put(0, 4);
    } else {
      w.put(pre[i], 4);
    }
    ++i;
  }
}

}  // namespace

LzBlockCoder::LzBlockCoder(int segmentTokens) : segmentTokens_(segmentTokens) {
  // A block holds at most this many tokens (a full one plus the segment that found it full):
  // room for them once, instead of a doubling that would briefly hold twice the largest block.
  // Untouched pages cost nothing, so a small file does not pay for a large block.
  tokens_.reserve(static_cast<size_t>(segmentTokens_) * (MaxSegmentsPerBlock + 1) + 1);
  resetState();
}

void LzBlockCoder::resetState() {
  std::memset(lengths_, 0, sizeof lengths_);
  std::memset(codes_, 0, sizeof codes_);
  tablesValid_ = false;
  blockOpen_ = false;
  savedLowBits_ = 0;
  lowBitsRepeat_ = 0;
  filterRecords_.clear();
  updatePrices();
}

// For a non-solid file this has to come before addFilterRecord, since resetState empties the
// record list.
void LzBlockCoder::beginFile(PackedSink* sink, bool solid) {
  if (!solid) resetState();
  sink_ = sink;
  sinkFailed_ = false;
  // A solid file whose predecessor kept its tables starts decoding symbols at once.
  blockOpen_ = solid && tablesValid_;
  fileHasBlock_ = false;
  tokens_.clear();
  segmentStart_ = 0;
  blockHistEmpty_ = true;
}

// The returned index is what a SymFilter token carries in dist, and writeTokens uses it to find
// the bytes. Records stay in the list through a solid run, so earlier indexes keep their meaning.
uint32_t LzBlockCoder::addFilterRecord(const uint8_t* bytes, size_t size) {
  filterRecords_.emplace_back(bytes, bytes + size);
  return static_cast<uint32_t>(filterRecords_.size() - 1);
}

// Low-distance symbols are not counted here: whether a match needs one depends on the matches
// around it in the final block, so emitBlock counts them once the block's end is known.
void LzBlockCoder::countTokens(size_t begin, size_t end, Histogram& h) const {
  std::memset(&h, 0, sizeof h);
  const LzSlots& s = lzSlots();
  for (size_t i = begin; i < end; ++i) {
    const LzToken& t = tokens_[i];
    h.main[t.sym]++;
    if (t.sym >= SymLongMatch) {
      h.dist[distanceSlot(t.dist - 1)]++;
    } else if (t.sym >= SymRepeatDistance && t.sym < SymShortMatch) {
      h.rep[s.lengthSlot[t.len - 2]]++;
    }
  }
}

// Decides whether the newest segment joins the block before it. That block is written without the
// segment, whose tokens then become the start of the next block.
void LzBlockCoder::closeSegment() {
  Histogram seg;
  countTokens(segmentStart_, tokens_.size(), seg);
  if (blockHistEmpty_) {
    blockHist_ = seg;
    blockHistEmpty_ = false;
  } else {
    Histogram merged = blockHist_;
    for (int i = 0; i < MainSymbols; ++i) merged.main[i] += seg.main[i];
    for (int i = 0; i < DistanceSymbols; ++i) merged.dist[i] += seg.dist[i];
    for (int i = 0; i < RepeatLengthSymbols; ++i) merged.rep[i] += seg.rep[i];
    auto cost = [](const Histogram& h) {
      return entropyBits(h.main, MainSymbols) + entropyBits(h.dist, DistanceSymbols) +
             entropyBits(h.rep, RepeatLengthSymbols);
    };
    // Separate tables pay when they save more than a table set costs to send.
    const double tableCost =
        40 + 3.0 * (usedSymbols(seg.main, MainSymbols) + usedSymbols(seg.dist, DistanceSymbols) +
                    usedSymbols(seg.rep, RepeatLengthSymbols));
    const bool split = cost(merged) > cost(blockHist_) + cost(seg) + tableCost;
    const bool full = segmentStart_ >= static_cast<size_t>(segmentTokens_) * MaxSegmentsPerBlock;
    if (split || full) {
      emitBlock(segmentStart_, blockHist_);
      blockHist_ = seg;
    } else {
      blockHist_ = merged;
    }
  }
  segmentStart_ = tokens_.size();
}

// Chooses the low-distance symbol per token: 0..15 for the bits themselves, 16 for a repeat, -1
// where none is written. The decoder state comes in as parameters and no member changes, so
// emitBlock can try both a fresh and a carried start.
void LzBlockCoder::resolveLowSymbols(size_t begin, size_t end, uint32_t saved, int repeat,
                                     std::vector<int8_t>& low) const {
  const LzSlots& s = lzSlots();
  low.assign(end - begin, -1);
  auto lowOf = [&](const LzToken& t, int& value) {
    if (t.sym < SymLongMatch) return false;
    const uint32_t x = t.dist - 1;
    const uint32_t d = distanceSlot(x);
    if (d < 10) return false;
    value = static_cast<int>((x - s.distanceBase[d]) & 15);
    return true;
  };
  for (size_t i = begin; i < end; ++i) {
    int v = 0;
    if (!lowOf(tokens_[i], v)) continue;
    if (repeat > 0) {
      --repeat;  // the decoder takes saved; the parser's distances agree (checked below)
      continue;
    }
    if (static_cast<uint32_t>(v) == saved) {
      // Code 16 covers this distance and the next 15 long ones; use it only when all of
      // them are in this block and share the low bits.
      int found = 0;
      for (size_t j = i + 1; j < end && found < 15; ++j) {
        int w = 0;
        if (!lowOf(tokens_[j], w)) continue;
        if (static_cast<uint32_t>(w) != saved) break;
        ++found;
      }
      // With saved at 0, 17 long matches with low bits 5 need two symbols: a 5, then a 16 for the
      // other sixteen. As all fifteen followers lie in this block, no repeat run is left over when
      // the block ends.
      if (found == 15) {
        low[i - begin] = 16;
        repeat = 15;
        continue;
      }
    }
    low[i - begin] = static_cast<int8_t>(v);
    saved = static_cast<uint32_t>(v);
  }
}

// Deltas are taken against lengths_, so this must run before the new set is copied there. It
// changes no member, which lets emitBlock measure a table set in a probe writer first.
void LzBlockCoder::writeTables(BitWriter& w, const uint8_t* lengths, bool delta) const {
  std::vector<PreCode> codes;
  lengthCodes(lengths, lengths_, delta, codes);
  uint32_t freq[PreSymbols] = {};
  for (const PreCode& c : codes) freq[c.sym]++;
  uint8_t pre[PreSymbols];
  buildCodeLengths(freq, PreSymbols, pre);
  uint16_t preCodes[PreSymbols] = {};
  buildCanonicalCodes(pre, PreSymbols, preCodes);
  w.alignToByte();
  w.put(0, 1);  // an LZ block
  w.put(delta ? 1 : 0, 1);
  writePreLengths(w, pre);
  for (const PreCode& c : codes) {
    w.put(preCodes[c.sym], pre[c.sym]);
    if (c.extraBits) w.put(c.extra, c.extraBits);
  }
}

// Writes tokens 0..end-1 as one block and removes them from the front of tokens_. The counts must
// cover exactly these tokens.
void LzBlockCoder::emitBlock(size_t end, const Histogram& counted) {
  Histogram h = counted;
  h.main[SymEndOfBlock]++;  // whatever follows the block starts with this code
  auto lowCounts = [&](const std::vector<int8_t>& l, uint32_t* counts) {
    std::memset(counts, 0, sizeof(uint32_t) * LowDistanceSymbols);
    for (int8_t v : l)
      if (v >= 0) counts[v]++;
  };

  // The new table set for this block.
  std::vector<int8_t> freshLow;
  resolveLowSymbols(0, end, 0, 0, freshLow);
  uint32_t lowFreq[LowDistanceSymbols];
  lowCounts(freshLow, lowFreq);
  uint8_t fresh[TableLengthCount];
  buildCodeLengths(h.main, MainSymbols, fresh);
  buildCodeLengths(h.dist, DistanceSymbols, fresh + MainSymbols);
  buildCodeLengths(lowFreq, LowDistanceSymbols, fresh + LowTableOffset);
  buildCodeLengths(h.rep, RepeatLengthSymbols, fresh + RepTableOffset);

  // The first block of a solid file may go on with the tables the decoder already has.
  if (blockOpen_ && !fileHasBlock_) {
    // Carried tables come with the decoder's low-bit state, so the symbols can differ from those
    // chosen for a fresh start and need their own count.
    std::vector<int8_t> carriedLow;
    resolveLowSymbols(0, end, savedLowBits_, lowBitsRepeat_, carriedLow);
    uint32_t carriedLowFreq[LowDistanceSymbols];
    lowCounts(carriedLow, carriedLowFreq);
    bool usable = true;
    uint64_t oldBits = 0, newBits = 0;
    auto tally = [&](const uint32_t* counts, int n, int offset, const uint8_t* newLengths,
                     const uint32_t* newCounts) {
      for (int i = 0; i < n; ++i) {
        // A symbol without a code in the old set cannot be written at all, whatever the sizes say.
        if (counts[i] && lengths_[offset + i] == 0) usable = false;
        oldBits += uint64_t(counts[i]) * lengths_[offset + i];
        newBits += uint64_t(newCounts[i]) * newLengths[offset + i];
      }
    };
    tally(h.main, MainSymbols, 0, fresh, h.main);
    tally(h.dist, DistanceSymbols, MainSymbols, fresh, h.dist);
    tally(carriedLowFreq, LowDistanceSymbols, LowTableOffset, fresh, lowFreq);
    tally(h.rep, RepeatLengthSymbols, RepTableOffset, fresh, h.rep);
    BitWriter probe;
    writeTables(probe, fresh, true);
    // New tables also cost the end code in the old set and the one bit after it. The extra bits of
    // lengths and distances are the same either way and are left out of both sums.
    newBits += probe.bitCount() + lengths_[SymEndOfBlock] + 1;
    if (usable && oldBits <= newBits) {
      writeTokens(0, end, carriedLow);
      fileHasBlock_ = true;
      tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(end));
      segmentStart_ -= std::min(segmentStart_, end);
      drain();
      // The tables did not change, so the codes and prices stay as they are.
      return;
    }
  }

  // The end code has to be written with the old codes, before lengths_ and codes_ are replaced.
  // This also applies to a solid file that turned down the carried tables, as its decoder starts
  // by reading symbols.
  if (blockOpen_) {
    writeSymbol(codes_, lengths_, SymEndOfBlock);
    out_.put(1, 1);  // new tables follow within the file
  }
  // Changes against the previous set, or a fresh set: whichever is shorter.
  BitWriter deltaProbe, freshProbe;
  writeTables(deltaProbe, fresh, true);
  writeTables(freshProbe, fresh, false);
  writeTables(out_, fresh, deltaProbe.bitCount() <= freshProbe.bitCount());
  std::memcpy(lengths_, fresh, sizeof lengths_);
  buildCanonicalCodes(lengths_, MainSymbols, codes_);
  buildCanonicalCodes(lengths_ + MainSymbols, DistanceSymbols, codes_ + MainSymbols);
  buildCanonicalCodes(lengths_ + LowTableOffset, LowDistanceSymbols, codes_ + LowTableOffset);
  buildCanonicalCodes(lengths_ + RepTableOffset, RepeatLengthSymbols, codes_ + RepTableOffset);
  // Matches the zero state from which freshLow was resolved; a different start would make
  // writeTokens disagree with the chosen symbols.
  savedLowBits_ = 0;
  lowBitsRepeat_ = 0;
  blockOpen_ = true;
  fileHasBlock_ = true;
  writeTokens(0, end, freshLow);
  tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(end));
  segmentStart_ -= std::min(segmentStart_, end);
  updatePrices();
  drain();
}

// Writes the tokens with the current tables; low must have been resolved for the same range and
// from the same low-bit state.
void LzBlockCoder::writeTokens(size_t begin, size_t end, const std::vector<int8_t>& low) {
  const LzSlots& s = lzSlots();
  const uint8_t* mainLen = lengths_;
  const uint16_t* mainCode = codes_;
  const uint8_t* distLen = lengths_ + MainSymbols;
  const uint16_t* distCode = codes_ + MainSymbols;
  const uint8_t* lowLen = lengths_ + LowTableOffset;
  const uint16_t* lowCode = codes_ + LowTableOffset;
  const uint8_t* repLen = lengths_ + RepTableOffset;
  const uint16_t* repCode = codes_ + RepTableOffset;
  for (size_t i = begin; i < end; ++i) {
    const LzToken& t = tokens_[i];
    out_.put(mainCode[t.sym], mainLen[t.sym]);
    if (t.sym < 256 || t.sym == SymRepeatLast) continue;
    if (t.sym == SymFilter) {
      for (uint8_t b : filterRecords_[t.dist]) out_.put(b, 8);
      continue;
    }
    if (t.sym < SymShortMatch) {
      const uint32_t v = t.len - 2;
      const uint32_t k = s.lengthSlot[v];
      out_.put(repCode[k], repLen[k]);
      if (s.lengthBits[k]) out_.put(v - s.lengthBase[k], s.lengthBits[k]);
      continue;
    }
    if (t.sym < SymLongMatch) {
      const uint32_t k = t.sym - SymShortMatch;
      out_.put(t.dist - 1 - s.shortBase[k], s.shortBits[k]);
      continue;
    }
    const uint32_t k = t.sym - SymLongMatch;
    // Undoes what is added to a long match's coded length: the minimum of 3 and the bonus that
    // depends on the distance.
    const uint32_t v = t.len - 3 - longLengthBonus(t.dist);
    if (s.lengthBits[k]) out_.put(v - s.lengthBase[k], s.lengthBits[k]);
    const uint32_t x = t.dist - 1;
    const uint32_t d = distanceSlot(x);
    out_.put(distCode[d], distLen[d]);
    const uint32_t b = s.distanceBits[d];
    const uint32_t off = x - s.distanceBase[d];
    if (d < 10) {
      if (b) out_.put(off, static_cast<int>(b));
      continue;
    }
    // From slot 10 on, the offset is split: with b = 6, an offset of 37 goes out as 2 in two plain
    // bits, then 5 through the low-distance table.
    if (b > 4) out_.put(off >> 4, static_cast<int>(b - 4));
    // This test must come before low is read: a covered match has -1 there, which is no valid
    // index.
    if (lowBitsRepeat_ > 0) {
      --lowBitsRepeat_;
      continue;
    }
    const int8_t l = low[i - begin];
    out_.put(lowCode[l], lowLen[l]);
    if (l == 16) {
      lowBitsRepeat_ = 15;
    } else {
      savedLowBits_ = static_cast<uint32_t>(l);
    }
  }
}

// Prices are the code lengths of the latest tables. A symbol without a code gets a guessed length
// instead of 0, which would make it look free.
void LzBlockCoder::updatePrices() {
  ++pricesVersion_;
  auto price = [](uint8_t len, uint8_t missing) { return len ? len : missing; };
  for (int i = 0; i < MainSymbols; ++i) prices.main[i] = price(lengths_[i], i < 256 ? 8 : 9);
  for (int i = 0; i < DistanceSymbols; ++i) prices.dist[i] = price(lengths_[MainSymbols + i], 7);
  for (int i = 0; i < LowDistanceSymbols; ++i)
    prices.low[i] = price(lengths_[LowTableOffset + i], 4);
  for (int i = 0; i < RepeatLengthSymbols; ++i)
    prices.rep[i] = price(lengths_[RepTableOffset + i], 5);
}

void LzBlockCoder::drain() {
  if (sinkFailed_ || !sink_) return;
  if (out_.size() < 4096) return;
  // emitBlock returns nothing, so the failure is kept in sinkFailed_ until finishFile returns it.
  if (!sink_->putPacked(out_.data(), out_.size())) sinkFailed_ = true;
  out_.clearBytes();
}

// Closing the last segment may itself write a block; the tokens still left then form the final
// one. An empty solid file with carried tables writes no block, just the end code.
bool LzBlockCoder::finishFile() {
  if (tokens_.size() > segmentStart_) closeSegment();
  // A file that never opened a block (an empty non-solid file) still needs one for its end code.
  if (!tokens_.empty() || !blockOpen_) {
    // The segments' counts add up to the whole of what is left.
    Histogram none;
    if (tokens_.empty()) std::memset(&none, 0, sizeof none);
    emitBlock(tokens_.size(), tokens_.empty() ? none : blockHist_);
  }
  writeSymbol(codes_, lengths_, SymEndOfBlock);
  out_.put(0, 2);  // the file is complete; the next solid file keeps these tables
  // Lets beginFile open the next solid file on these tables, so lengths_, codes_ and the low-bit
  // state must stay untouched until then.
  tablesValid_ = true;
  blockOpen_ = false;
  out_.alignToByte();
  if (!sinkFailed_ && sink_ && out_.size() > 0 && !sink_->putPacked(out_.data(), out_.size()))
    sinkFailed_ = true;
  out_.clearBytes();
  blockHistEmpty_ = true;
  segmentStart_ = 0;
  return !sinkFailed_;
}
