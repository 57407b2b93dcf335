// Which ranges of a file the packer filters, and with what: the choice of the -mf switch,
// the detection of executable code and of raw audio and image data, and the application of
// the forward transforms with the records that tell the decoder to undo them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/FilterRecord.h"
#include "unpack/FilterVm.h"

enum class FilterChoice {
  Off,
  Auto,      // executables by their code sections or by E8/E9 statistics, WAV audio, BMP images
  X86,       // the whole file as x86 code, calls only
  X86Jumps,  // the whole file as x86 code, calls and jumps
  Delta,     // the whole file as `channels` interleaved byte channels
  Audio,     // the whole file as `channels` interleaved audio byte channels
  Rgb,       // the whole file as a 24-bit image of `width` pixels per row
  Text,      // case restore for the whole file
};

struct FilterOptions {
  FilterChoice choice = FilterChoice::Auto;
  uint32_t channels = 0;  // Delta and Audio: 1..32 (0 means 4 for Delta, 1 for Audio)
  uint32_t width = 0;     // Rgb: pixels per row
};

// Parses "off", "on" or "auto", "x86", "x86jmp", "delta[:N]", "audio[:N]", "rgb:W", "text".
bool parseFilterChoice(const char* text, FilterOptions& options);

struct FilterBlock {
  StandardFilterType type = StandardNone;
  uint32_t start = 0;   // in the original file
  uint32_t length = 0;  // in the original file
  uint32_t registers[7] = {};
  uint8_t registerMask = 0;
};

// The blocks to filter, in file order, not overlapping, each within the size limits of its
// filter. Looks at the data only; changes nothing.
std::vector<FilterBlock> planFilters(const FilterOptions& options, const uint8_t* data,
                                     size_t size);

// Ranges of x86 code: the code sections of a PE or ELF image, else the 64 KiB chunks whose
// E8 displacements look like calls. Pairs of [start, end).
std::vector<std::pair<size_t, size_t>> findX86Code(const uint8_t* data, size_t size);

struct FilterRecordAt {
  uint64_t position;  // in the transformed data: the record precedes the symbol coding it
  std::vector<uint8_t> bytes;
};

// Transforms data by the plan into out (what the LZ coder compresses) and produces the
// records, with program indexes as records tracks them. fileOffset is the position of data[0]
// in the file (the decoder's x86 filter works with file positions); record positions are
// relative to out. A block whose transform cannot be undone exactly by the decoder is left
// unfiltered.
void applyFilters(const std::vector<FilterBlock>& plan, const uint8_t* data, size_t size,
                  FilterRecordWriter& records, std::vector<uint8_t>& out,
                  std::vector<FilterRecordAt>& recordsOut, uint64_t fileOffset = 0);
