// Planning and applying the packer's filters.
//
// Detection reads only headers and byte statistics, and every header field is checked against
// the data before use: a damaged or hostile file can at worst be filtered where it should not
// be, which costs compression but never correctness, since each transform is exact.
#include "pack/FilterPlan.h"

#include <cstdlib>
#include <cstring>

#include "pack/FilterTransforms.h"

namespace {

// Block limits of the decoder's filters (the block must fit below the global area, and the
// filters that write their output behind the input need twice the block).
constexpr uint32_t kX86MaxBlock = 0x3B000;
// Twice this is 0x3A000, so input and output together still stay under kX86MaxBlock.
constexpr uint32_t kBehindMaxBlock = 0x1D000;
// Every filtered block costs a record, so splitInto and planText leave shorter pieces unfiltered.
constexpr uint32_t kMinBlock = 256;
constexpr size_t kStatChunk = 0x10000;

// Reads byte by byte, so alignment and host byte order do not matter. None of the three checks
// bounds; the caller must have done so.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// [start, end) clipped to the file; false when nothing is left.
bool clip(uint64_t start, uint64_t length, size_t size, std::pair<size_t, size_t>& range) {
  if (start >= size || length == 0) return false;
  uint64_t end = start + length;
  // Header fields may claim more than the file holds, or make the 64-bit sum wrap; both are cut at
  // the end of the data. With size 1000, start 900 and length 300 the range is [900, 1000).
  if (end > size || end < start) end = size;
  range = {size_t(start), size_t(end)};
  return true;
}

// True means the headers were recognised, even if no range was added; findX86Code falls back to
// statistics when out stays empty.
bool peCodeSections(const uint8_t* d, size_t size, std::vector<std::pair<size_t, size_t>>& out) {
  if (size < 0x40 || d[0] != 'M' || d[1] != 'Z') return false;
  uint64_t pe = le32(d + 0x3C);
  // 24 bytes are the signature and the 20-byte file header, so the fixed fields read below are
  // inside the data. pe is 64-bit, so the sum cannot wrap.
  if (pe + 24 > size || std::memcmp(d + pe, "PE\0\0", 4) != 0) return false;
  uint32_t machine = le16(d + pe + 4);
  if (machine != 0x14C && machine != 0x8664) return false;
  uint32_t sections = le16(d + pe + 6);
  // The section table follows the optional header, whose size varies and is read from the file
  // header.
  uint64_t table = pe + 24 + le16(d + pe + 20);
  for (uint32_t i = 0; i < sections && table + 40 * uint64_t(i + 1) <= size; i++) {
    const uint8_t* s = d + table + 40 * i;
    uint32_t characteristics = le32(s + 36);
    if (!(characteristics & 0x20) && !(characteristics & 0x20000000)) continue;  // code / execute
    std::pair<size_t, size_t> r;
    // Uses the section's position and size in the file, not its virtual address and size, because
    // the filters work on file bytes.
    if (clip(le32(s + 20), le32(s + 16), size, r)) out.push_back(r);
  }
  return true;
}

// Accepts little-endian images only, 32-bit or 64-bit. As with PE, true with nothing added sends
// the caller to the statistics.
bool elfCodeSections(const uint8_t* d, size_t size, std::vector<std::pair<size_t, size_t>>& out) {
  if (size < 64 ||
      std::memcmp(d,
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      d[5] != 1)
    return false;
  bool is64 = d[4] == 2;
  if (!is64 && d[4] != 1) return false;
  uint32_t machine = le16(d + 18);
  if (machine != 3 && machine != 62) return false;  // i386, x86-64
  uint64_t shoff = is64 ? le64(d + 0x28) : le32(d + 0x20);
  uint32_t entSize = le16(d + (is64 ? 0x3A : 0x2E));
  uint32_t count = le16(d + (is64 ? 0x3C : 0x30));
  // A smaller entry could not hold the fields read below. Larger ones are fine, since the loop
  // steps by entSize.
  if (entSize < (is64 ? 64u : 40u)) return true;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t at = shoff + uint64_t(i) * entSize;
    if (at >= size || at + entSize > size || at + entSize < at) break;
    const uint8_t* s = d + at;
    if (le32(s + 4) == 8) continue;  // no bits in the file
    uint64_t flags = is64 ? le64(s + 8) : le32(s + 8);
    if (!(flags & 4)) continue;  // not executable
    uint64_t offset = is64 ? le64(s + 24) : le32(s + 16);
    uint64_t length = is64 ? le64(s + 32) : le32(s + 20);
    std::pair<size_t, size_t> r;
    if (clip(offset, length, size, r)) out.push_back(r);
  }
  return true;
}

// E8 and E9 bytes whose displacement has a top byte of 00 or FF, as near calls and jumps do.
struct BranchStats {
  uint32_t calls = 0, plausibleCalls = 0, jumps = 0, plausibleJumps = 0;
};
BranchStats branchStats(const uint8_t* d, size_t start, size_t end) {
  BranchStats s;
  // Advances one byte even after a hit, because instruction boundaries are unknown. The
  // displacement is little-endian, so its top byte is at i + 4, and all five bytes must lie before
  // end.
  for (size_t i = start; i + 5 <= end; i++) {
    if (d[i] != 0xE8 && d[i] != 0xE9) continue;
    bool plausible = d[i + 4] == 0 || d[i + 4] == 0xFF;
    if (d[i] == 0xE8) {
      s.calls++;
      s.plausibleCalls += plausible;
    } else {
      s.jumps++;
      s.plausibleJumps += plausible;
    }
  }
  return s;
}

bool looksLikeCode(const BranchStats& s, size_t length) {
  // Asks for one plausible call per 1024 bytes and for at least half of all E8 bytes to be
  // plausible. A full 64 KiB chunk needs 64 of them, and fails if it has more than 128 E8 bytes in
  // all.
  return s.plausibleCalls * 1024 >= length && s.plausibleCalls * 2 >= s.calls;
}

void splitInto(std::vector<FilterBlock>& plan, const FilterBlock& model, size_t start, size_t end,
               uint32_t maxBlock, uint32_t unit) {
  // The largest multiple of unit within maxBlock, so that each block starts on a channel or row
  // boundary. For maxBlock 0x1D000 (118784) and unit 3 it is 118782. It is 0 when unit exceeds
  // maxBlock, which the loop condition catches; unit itself must not be 0.
  uint32_t step = maxBlock - maxBlock % unit;
  while (end - start >= kMinBlock && step) {
    size_t length = end - start < step ? end - start : step;
    // The last block also holds whole units. With unit 300 and 1000 bytes left it takes 900, and
    // the last 100 stay unfiltered.
    length -= length % unit;
    if (length < kMinBlock) break;
    FilterBlock b = model;
    b.start = uint32_t(start);
    b.length = uint32_t(length);
    plan.push_back(b);
    start += length;
  }
}

// jumps is 0 or 1 when the caller has decided, negative to decide from the bytes of this range.
void planX86(std::vector<FilterBlock>& plan, const uint8_t* data, size_t start, size_t end,
             int jumps) {
  FilterBlock model;
  if (jumps < 0) {
    // Jumps pay when they too look like near branches; in data they are noise.
    BranchStats s = branchStats(data, start, end);
    // At least 16 plausible jumps making up three quarters of all E9 bytes: 20 of 25 passes, 20 of
    // 30 does not.
    jumps = s.plausibleJumps >= 16 && s.plausibleJumps * 4 >= s.jumps * 3;
  }
  model.type = jumps ? StandardX86CallJump : StandardX86Call;
  splitInto(plan, model, start, end, kX86MaxBlock, 1);
}

struct WavInfo {
  size_t start = 0, end = 0;
  // Byte channels, not audio channels: 16-bit stereo has 4, which puts low and high bytes in
  // channels of their own.
  uint32_t channels = 0;
};
bool parseWav(const uint8_t* d, size_t size, WavInfo& info) {
  if (size < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return false;
  uint32_t byteChannels = 0;
  for (size_t at = 12; at + 8 <= size;) {
    uint32_t length = le32(d + at + 4);
    const uint8_t* body = d + at + 8;
    if (std::memcmp(d + at, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= size) {
      uint32_t format = le16(body), channels = le16(body + 2), bits = le16(body + 14);
      if (format != 1 || (bits != 8 && bits != 16) || channels == 0 || channels > 8) return false;
      byteChannels = channels * (bits / 8);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      // The channel count comes from the format chunk, so that chunk must precede the data.
      if (!byteChannels) return false;
      std::pair<size_t, size_t> r;
      if (!clip(at + 8, length, size, r)) return false;
      info = {r.first, r.second, byteChannels};
      return true;
    }
    // RIFF chunks are padded to an even length: a chunk at 12 with 5 bytes of data is followed by
    // one at 26. A length past the end moves to size and ends the loop.
    uint64_t next = uint64_t(at) + 8 + length + (length & 1);
    if (next <= at) return false;
    at = size_t(next > size ? size : next);
  }
  return false;
}

struct BmpInfo {
  size_t start = 0, end = 0;
  uint32_t stride = 0;
};
bool parseBmp(const uint8_t* d, size_t size, BmpInfo& info) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M' || le32(d + 14) < 40) return false;
  int32_t width = int32_t(le32(d + 18)), height = int32_t(le32(d + 22));
  if (le16(d + 28) != 24 || le32(d + 30) != 0 || width <= 0 || width > 0x8000) return false;
  if (height < 0) height = -height;
  // Rows are padded to 4 bytes, and the padded row must still be a multiple of 3 to keep the
  // colours in step from row to row. Width 7 gives 21, padded to 24, and passes; width 5 gives 15,
  // padded to 16, and is refused.
  uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  if (stride % 3 != 0 || stride > kBehindMaxBlock) return false;
  std::pair<size_t, size_t> r;
  if (!clip(le32(d + 10), uint64_t(stride) * uint32_t(height), size, r)) return false;
  info = {r.first, r.second, stride};
  return true;
}

// Case restore pays on prose: capitalised words that also occur in lower case become the
// same strings. Checked on a sample: mostly printable text, few capitals, and most
// capitalised words known in lower case.
bool textGainsFromCase(const uint8_t* d, size_t size) {
  size_t n = size < 0x20000 ? size : 0x20000;
  if (n < 4096) return false;
  size_t printable = 0, upper = 0, twos = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = d[i];
    printable += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
    upper += b >= 'A' && b <= 'Z';
    twos += b == 2;
  }
  // In numbers: at least 97% printable, capitals between 0.25% and 5%, and no byte 2, which the
  // transform would have to double.
  if (printable * 100 < n * 97 || upper * 100 > n * 5 || upper * 400 < n || twos) return false;
  // Hash lower-case words, then see how many capitalised words have a lower-case twin.
  std::vector<uint8_t> seen(1 << 16, 0);
  auto wordHash = [](const uint8_t* w, size_t len) {
    uint32_t h = 2166136261u;
    // Setting 0x20 folds the case, so "The" and "the" get the same hash.
    for (size_t i = 0; i < len; i++) h = (h ^ uint8_t(w[i] | 0x20)) * 16777619u;
    return h >> 16;
  };
  auto forWords = [&](auto&& f) {
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && ((d[j] | 0x20) >= 'a' && (d[j] | 0x20) <= 'z')) j++;
      // Single letters are skipped, so the callbacks may read w[1].
      if (j > i + 1) f(d + i, j - i);
      i = j + 1;
    }
  };
  forWords([&](const uint8_t* w, size_t len) {
    if (w[0] >= 'a') seen[wordHash(w, len)] = 1;
  });
  size_t capitalised = 0, twins = 0;
  forWords([&](const uint8_t* w, size_t len) {
    // Requiring a lower-case second letter leaves out words written all in capitals.
    if (w[0] >= 'A' && w[0] <= 'Z' && w[1] >= 'a') {
      capitalised++;
      twins += seen[wordHash(w, len)];
    }
  });
  return capitalised >= 32 && twins * 2 >= capitalised;
}

void planText(std::vector<FilterBlock>& plan, const uint8_t* d, size_t size) {
  // Blocks are cut so that their transformed form (capitals and 2s take two bytes) fits.
  FilterBlock model;
  model.type = StandardCaseRestore;
  size_t start = 0;
  while (start < size) {
    size_t end = start, encoded = 0;
    while (end < size) {
      // Must match the size caseForward produces, since the limit applies to the transformed
      // block. Text of capitals only is cut after 59392 bytes, half of kBehindMaxBlock.
      size_t cost = (d[end] == 2 || (d[end] >= 'A' && d[end] <= 'Z')) ? 2 : 1;
      if (encoded + cost > kBehindMaxBlock) break;
      encoded += cost;
      end++;
    }
    if (end - start < kMinBlock) break;
    FilterBlock b = model;
    b.start = uint32_t(start);
    b.length = uint32_t(end - start);
    plan.push_back(b);
    start = end;
  }
}

void planChannels(std::vector<FilterBlock>& plan, StandardFilterType type, uint32_t channels,
                  size_t start, size_t end) {
  FilterBlock model;
  model.type = type;
  model.registers[0] = channels;
  // Bit i of the mask makes buildRecord send registers[i]; here only the channel count is sent.
  model.registerMask = 1;
  splitInto(plan, model, start, end, kBehindMaxBlock, channels);
}

void planRgb(std::vector<FilterBlock>& plan, uint32_t stride, size_t start, size_t end) {
  if (stride < 3 || stride % 3 || stride > kBehindMaxBlock) return;
  FilterBlock model;
  model.type = StandardRgb;
  // The filter's register is the row length plus 3; applyFilters subtracts the 3 again before
  // calling rgbForward.
  model.registers[0] = stride + 3;
  model.registers[1] = 0;
  model.registerMask = 3;
  splitInto(plan, model, start, end, kBehindMaxBlock, stride);
}

}  // namespace

bool parseFilterChoice(const char* text, FilterOptions& options) {
  // Parsed into a local, so options keeps its old value when the text is refused.
  FilterOptions o;
  auto is = [text](const char* word) { return std::strcmp(text, word) == 0; };
  auto number = [text](const char* prefix, uint32_t& value) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    // The bare word is accepted and leaves value at its default of 0. For rgb the caller then
    // refuses it, as a row width has no default.
    if (text[n] == 0) return true;
    // strtoul alone would also take leading spaces and a sign.
    if (text[n] != ':' || text[n + 1] < '0' || text[n + 1] > '9') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text + n + 1, &end, 10);
    if (*end != 0 || v == 0 || v > 0x8000) return false;
    value = uint32_t(v);
    return true;
  };
  if (is("off")) {
    o.choice = FilterChoice::Off;
  } else if (is("on") || is("auto")) {
    o.choice = FilterChoice::Auto;
  } else if (is("x86")) {
    o.choice = FilterChoice::X86;
  } else if (is("x86jmp")) {
    o.choice = FilterChoice::X86Jumps;
  } else if (is("text")) {
    o.choice = FilterChoice::Text;
  } else if (number("delta", o.channels)) {
    o.choice = FilterChoice::Delta;
    if (o.channels > 32) return false;
  } else if (number("audio", o.channels)) {
    o.choice = FilterChoice::Audio;
    if (o.channels > 32) return false;
  } else if (number("rgb", o.width) && o.width) {
    o.choice = FilterChoice::Rgb;
  } else {
    return false;
  }
  options = o;
  return true;
}

std::vector<std::pair<size_t, size_t>> findX86Code(const uint8_t* data, size_t size) {
  std::vector<std::pair<size_t, size_t>> ranges;
  // Headers that name no code inside the data (damaged, or a truncated image) leave the
  // choice to the statistics.
  if ((peCodeSections(data, size, ranges) || elfCodeSections(data, size, ranges)) &&
      !ranges.empty())
    return ranges;
  ranges.clear();
  for (size_t start = 0; start < size; start += kStatChunk) {
    size_t end = size - start < kStatChunk ? size : start + kStatChunk;
    if (end - start < 4096 || !looksLikeCode(branchStats(data, start, end), end - start)) continue;
    // Adjacent chunks are joined, so that planX86 cuts them by the filter's own block limit and
    // not every 64 KiB.
    if (!ranges.empty() && ranges.back().second == start)
      ranges.back().second = end;
    else
      ranges.push_back({start, end});
  }
  return ranges;
}

std::vector<FilterBlock> planFilters(const FilterOptions& options, const uint8_t* data,
                                     size_t size) {
  std::vector<FilterBlock> plan;
  // Filter positions are 32-bit in the decoder (its file offset register).
  if (size > 0xFFFFFFFFu - kX86MaxBlock) return plan;
  switch (options.choice) {
    case FilterChoice::Off: break;
    case FilterChoice::X86:
    case FilterChoice::X86Jumps:
      planX86(plan, data, 0, size, options.choice == FilterChoice::X86Jumps);
      break;
    case FilterChoice::Delta:
      planChannels(plan, StandardDelta, options.channels ? options.channels : 4, 0, size);
      break;
    case FilterChoice::Audio:
      planChannels(plan, StandardAudio, options.channels ? options.channels : 1, 0, size);
      break;
    // parseFilterChoice limits width to 0x8000, so a row is at most 98304 bytes and fits a block.
    case FilterChoice::Rgb: planRgb(plan, options.width * 3, 0, size); break;
    case FilterChoice::Text: planText(plan, data, size); break;
    case FilterChoice::Auto: {
      WavInfo wav;
      BmpInfo bmp;
      if (parseWav(data, size, wav)) {
        planChannels(plan, StandardAudio, wav.channels, wav.start, wav.end);
      } else if (parseBmp(data, size, bmp)) {
        planRgb(plan, bmp.stride, bmp.start, bmp.end);
      } else if (textGainsFromCase(data, size)) {
        planText(plan, data, size);
      } else {
        std::vector<std::pair<size_t, size_t>> code = findX86Code(data, size);
        size_t covered = 0;
        for (const auto& r : code) {
          // Skips the whole later range, not just the shared part: after [1000, 5000), a section
          // at [4000, 9000) is dropped. This also keeps the plan in file order, which applyFilters
          // relies on.
          if (r.first < covered) continue;  // overlapping sections: the first one wins
          planX86(plan, data, r.first, r.second, -1);
          covered = r.second;
        }
      }
      break;
    }
  }
  return plan;
}

void applyFilters(const std::vector<FilterBlock>& plan, const uint8_t* data, size_t size,
                  FilterRecordWriter& records, std::vector<uint8_t>& out,
                  std::vector<FilterRecordAt>& recordsOut, uint64_t fileOffset) {
  out.clear();
  recordsOut.clear();
  out.reserve(size + size / 16);
  // Everything in data before done is already in out, transformed or copied.
  size_t done = 0;
  std::vector<uint8_t> block, check;
  for (const FilterBlock& b : plan) {
    // A block that overlaps an earlier one or runs past the data is passed over; its bytes go out
    // with the next plain copy.
    if (b.start < done || uint64_t(b.start) + b.length > size || b.length == 0) continue;
    out.insert(out.end(), data + done, data + b.start);
    done = b.start;
    const uint8_t* in = data + b.start;

    block.clear();
    bool exact = true;
    switch (b.type) {
      case StandardX86Call:
      case StandardX86CallJump: {
        bool jumps = b.type == StandardX86CallJump;
        // The decoder knows the position in the file by its low 32 bits only.
        uint32_t position = uint32_t(fileOffset + b.start);
        block.assign(in, in + b.length);
        x86Forward(block.data(), b.length, position, jumps);
        // Undoes the transform on a copy and compares, so a block that would not come back exactly
        // is written unfiltered.
        check = block;
        x86Inverse(check.data(), b.length, position, jumps);
        exact = std::memcmp(check.data(), in, b.length) == 0;
        break;
      }
      case StandardDelta:
        block.resize(b.length);
        deltaForward(in, b.length, b.registers[0], block.data());
        break;
      case StandardAudio:
        block.resize(b.length);
        audioForward(in, b.length, b.registers[0], block.data());
        break;
      case StandardRgb:
        block.resize(b.length);
        exact = rgbForward(in, b.length, b.registers[0] - 3, b.registers[1], block.data());
        break;
      case StandardCaseRestore: caseForward(in, b.length, block); break;
      default: exact = false; break;
    }

    std::vector<uint8_t> record;
    // buildRecord comes last in the condition because its success updates the program list and
    // lengths that later records depend on, so it must not run for a block left unfiltered. The
    // length is that of the transformed block, which case restore can make longer than b.length.
    if (exact && block.size() > 0 &&
        records.buildRecord(b.type, 0, uint32_t(block.size()), b.registers, b.registerMask,
                            record)) {
      // Taken before the block is appended, so the position is where the transformed block begins
      // in out.
      recordsOut.push_back({out.size(), record});
      out.insert(out.end(), block.begin(), block.end());
    } else {
      out.insert(out.end(), in, in + b.length);
    }
    done = size_t(b.start) + b.length;
  }
  // The rest after the last block, or the whole input when the plan is empty.
  out.insert(out.end(), data + done, data + size);
}
