// The packer's filter planning on arbitrary files: header parsing (PE, ELF, WAV, BMP) must stay
// inside the data, the plan inside the filters' limits, and every applied block must come back
// exactly under the decoder's rules.
//
// Input: one byte choosing the filter choice, then the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../tests/unit/pack_filters/FilterInverse.h"
#include "pack/FilterPlan.h"
#include "pack/FilterTransforms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const choices[] = {"auto",    "x86",   "x86jmp", "delta:3",
                                        "audio:2", "rgb:5", "text",   "auto"};
  FilterOptions options;
  if (!parseFilterChoice(choices[data[0] & 7], options)) std::abort();
  const uint8_t* file = data + 1;
  size_t n = size - 1;

  std::vector<FilterBlock> plan = planFilters(options, file, n);
  uint64_t end = 0;
  for (const FilterBlock& b : plan) {
    if (b.start < end || uint64_t(b.start) + b.length > n || b.length == 0) std::abort();
    end = uint64_t(b.start) + b.length;
  }

  FilterRecordWriter records;
  std::vector<uint8_t> out;
  std::vector<FilterRecordAt> at;
  applyFilters(plan, file, n, records, out, at);
  // Undo every block the way the decoder would and compare with the file.
  std::vector<uint8_t> back;
  size_t pos = 0, srcPos = 0, k = 0;
  for (const FilterBlock& b : plan) {
    if (k >= at.size() || at[k].position != pos + (b.start - srcPos)) {
      continue;  // left unfiltered
    }
    back.insert(back.end(), out.begin() + long(pos), out.begin() + long(pos + (b.start - srcPos)));
    pos += b.start - srcPos;
    srcPos = b.start;
    size_t coded = b.type == StandardCaseRestore ? 0 : b.length;
    if (b.type == StandardCaseRestore) {
      size_t i = pos, left = b.length;
      while (left) {
        coded += (out[i] == 2) ? 2 : 1;
        i += (out[i] == 2) ? 2 : 1;
        left--;
      }
    }
    std::vector<uint8_t> blk(out.begin() + long(pos), out.begin() + long(pos + coded));
    std::vector<uint8_t> plain;
    switch (b.type) {
      case StandardX86Call:
      case StandardX86CallJump:
        plain = blk;
        x86Inverse(plain.data(), uint32_t(plain.size()), b.start, b.type == StandardX86CallJump);
        break;
      case StandardDelta: plain = deltaInverse(blk, b.registers[0]); break;
      case StandardAudio: plain = audioInverse(blk, b.registers[0]); break;
      case StandardRgb: plain = rgbInverse(blk, b.registers[0], b.registers[1]); break;
      case StandardCaseRestore: plain = caseInverse(blk); break;
      default: std::abort();
    }
    back.insert(back.end(), plain.begin(), plain.end());
    pos += coded;
    srcPos += b.length;
    k++;
  }
  if (k != at.size()) std::abort();
  back.insert(back.end(), out.begin() + long(pos), out.end());
  if (back != std::vector<uint8_t>(file, file + n)) std::abort();
  return 0;
}
