// Bookkeeping of filter records: the programs defined since the last reset, the ranges still
// waiting to be filtered, and the VM that runs them. Owned by the Unpacker.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "unpack/BitReader.h"
#include "unpack/FilterVm.h"

struct FilterProgram {
  FilterProgram() { prepared.instructions.resize(1); }  // a bare return until prepared
  VmProgram prepared;
  // Global data that the last run left for the next one (bytes behind the fixed 64).
  std::vector<uint8_t> keptData;
  uint32_t runCount = 0;
};

struct PendingFilter {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  uint32_t runCount = 0;
  bool deferred = false;
  uint32_t programIndex = 0;
  uint32_t initialRegisters[7] = {};
  std::vector<uint8_t> globalData;
  std::vector<uint8_t> staticData;
  uint32_t outputPos = 0;
  uint32_t outputLength = 0;
};

struct FilterState {
  // A real stream keeps a handful of ranges waiting; a corrupt one could queue one per few
  // bytes of input and exhaust memory, so a record beyond this many ends the file.
  static constexpr size_t kMaxPendingFilters = 8192;
  // The bound on filter VM work over an archive's run (VmWorkAccount): a base of ten whole
  // budgets, as many steps per byte of output (earlier files, the current one and the block
  // about to run) as a run that spends the whole budget on the largest block takes
  // (25000000 / 0x3C000, about 102), and a little per run. Past the bound filters produce
  // nothing, and the file fails its CRC check.
  static constexpr uint64_t kVmBaseSteps = 10 * uint64_t(kVmStepBudget);
  static constexpr uint64_t kVmStepsPerByte = 128;
  static constexpr uint64_t kVmStepsPerRun = 65536;

  std::vector<std::unique_ptr<FilterProgram>> programs;
  std::vector<uint32_t> rememberedLengths;
  uint32_t lastFilterIndex = 0;
  // In record order; null entries are slots whose filter has been applied.
  std::vector<std::unique_ptr<PendingFilter>> pending;
  size_t emptySlots = 0;
  FilterVm vm;
  // Made with the first record: most files carry none.
  std::unique_ptr<BitReader> recordReader;
  uint32_t recordBytesUsed = 0;  // bytes of the last record in the reader's buffer
  std::vector<uint8_t> recordBytes;
  std::vector<uint8_t> programBytes;

  void dropAll() {
    programs.clear();
    rememberedLengths.clear();
    lastFilterIndex = 0;
    pending.clear();
    emptySlots = 0;
  }
};
