// Filter records (from LZ and PPM blocks), the pending filters, and the window write-out that
// applies them.
#include <algorithm>
#include <cstring>

#include "unpack/FilterRecordFormat.h"
#include "unpack/FilterState.h"
#include "unpack/LittleEndian.h"
#include "unpack/PpmModel.h"
#include "unpack/Unpacker.h"

// Both record sources fill the same recordBytes buffer and end in parseFilterRecord. The length is
// the masked bits of the first byte plus one, except for the two mask values that announce a
// length in one or two further bytes.
bool Unpacker::readFilterFromLz() {
  uint32_t first = input_.readByte();
  uint32_t length = (first & RecordLengthMask) + 1;
  if ((first & RecordLengthMask) == RecordLengthOneByte)
    length = input_.readByte() + RecordOneByteLengthBase;
  else if ((first & RecordLengthMask) == RecordLengthTwoBytes)
    length = input_.readBits(16);
  std::vector<uint8_t>& bytes = filters_->recordBytes;
  bytes.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    // Refills once at most one valid byte is left. A failed refill gives up on the record unless
    // this is its last byte, which may still be in the buffer.
    if (input_.bytePos >= inputEnd_ - 1 && !refillInput() && i + 1 < length) return false;
    bytes[i] = uint8_t(input_.readByte());
  }
  return parseFilterRecord(first, bytes.data(), length);
}

// Takes the same record layout as the LZ variant, but each byte is a decoded PPM symbol, and -1
// from the model at any point abandons the record.
bool Unpacker::readFilterFromPpm() {
  int first = ppm_->decodePpmSymbol();
  if (first == -1) return false;
  uint32_t length = (uint32_t(first) & RecordLengthMask) + 1;
  if ((uint32_t(first) & RecordLengthMask) == RecordLengthOneByte) {
    int b = ppm_->decodePpmSymbol();
    if (b == -1) return false;
    length = uint32_t(b) + RecordOneByteLengthBase;
  } else if ((uint32_t(first) & RecordLengthMask) == RecordLengthTwoBytes) {
    int hi = ppm_->decodePpmSymbol();
    if (hi == -1) return false;
    int lo = ppm_->decodePpmSymbol();
    if (lo == -1) return false;
    // High byte first: hi 1 and lo 4 give 260.
    length = uint32_t(hi) * 256 + uint32_t(lo);
  }
  std::vector<uint8_t>& bytes = filters_->recordBytes;
  bytes.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm_->decodePpmSymbol();
    if (b == -1) return false;
    bytes[i] = uint8_t(b);
  }
  return parseFilterRecord(uint32_t(first), bytes.data(), length);
}

// The fields have no markers of their own, so they must be read in exactly this order: program
// index, offset, block length, registers, program code, parameter data. The flags in first tell
// which optional ones are present.
bool Unpacker::parseFilterRecord(uint32_t first, const uint8_t* bytes, uint32_t count) {
  FilterState& fs = *filters_;
  if (!fs.recordReader) fs.recordReader.reset(new BitReader());
  BitReader& r = *fs.recordReader;
  // A record shorter than the reader leaves zeros behind it, never bytes of an older record
  // (everything behind the longest record so far is still zero from the reader's creation).
  uint32_t kept = std::min<uint32_t>(count, BitReader::kBufferSize);
  r.fill(bytes, int32_t(kept));
  if (fs.recordBytesUsed > kept) std::memset(r.buffer + kept, 0, fs.recordBytesUsed - kept);
  fs.recordBytesUsed = kept;
  fs.vm.ensureMemory();

  uint32_t index;
  if (first & RecordHasProgramIndex) {
    uint32_t v = readNumber(r);
    // The stored number is the index plus one, so 3 selects program 2; 0 drops all filters and
    // starts again at index 0.
    if (v == 0) {
      dropAllFilters();
      index = 0;
    } else {
      index = v - 1;
    }
  } else {
    index = fs.lastFilterIndex;
  }
  // An index equal to the program count announces a new program. With two programs known, 2
  // defines the third and 3 is rejected.
  if (index > fs.programs.size() || index > fs.rememberedLengths.size()) return false;
  fs.lastFilterIndex = index;
  bool isNew = index == fs.programs.size();
  if (isNew) {
    if (index > MaxFilterProgramIndex) return false;
    fs.programs.emplace_back(new FilterProgram());
    fs.rememberedLengths.push_back(0);
  } else {
    fs.programs[index]->runCount++;
  }
  FilterProgram& program = *fs.programs[index];

  // Placement: live filters keep their order at the front, the new one goes behind them.
  if (fs.emptySlots > 0) {
    fs.pending.erase(std::remove(fs.pending.begin(), fs.pending.end(), nullptr), fs.pending.end());
    fs.emptySlots = 0;
  }
  // Counted after the emptied slots are gone, so only filters still waiting use up the limit.
  if (fs.pending.size() >= FilterState::kMaxPendingFilters) return false;
  fs.pending.emplace_back(new PendingFilter());
  PendingFilter& f = *fs.pending.back();
  // 0 for a program's first record and one higher with each reuse; the VM program gets it in
  // register 5 and in the global area.
  f.runCount = program.runCount;
  f.programIndex = index;

  uint32_t offset = readNumber(r);
  if (first & RecordFarOffset) offset += RecordFarOffsetBonus;
  // The offset counts from the current output position and wraps with the window. The deferral
  // test uses the unwrapped offset: with flushedPos_ 100 and outPos_ 1000 in the 4 MiB window,
  // offsets from 4193404 up are deferred.
  f.blockStart = (outPos_ + offset) & WindowMask;
  // Without its own length the record takes the one last used with this program, which is 0 for a
  // new program.
  f.blockLength = (first & RecordHasBlockLength) ? readNumber(r) : fs.rememberedLengths[index];
  // A range that starts at or beyond the bytes of the previous pass that are still waiting in
  // the window belongs to the next pass: the next write-out must leave it alone once.
  f.deferred = flushedPos_ != outPos_ && ((flushedPos_ - outPos_) & WindowMask) <= offset;
  fs.rememberedLengths[index] = f.blockLength;

  uint32_t* regs = f.initialRegisters;
  std::memset(regs, 0, sizeof f.initialRegisters);
  regs[3] = kVmGlobalAddress;
  regs[4] = f.blockLength;
  regs[5] = f.runCount;
  if (first & RecordHasRegisters) {
    // Bit i replaces the default of register i. Mask 0x11 reads new values for registers 0 and 4;
    // the block length in f and in the global area stays as it was.
    uint32_t mask = r.readBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = readNumber(r);
  }

  // Code is sent only with the record that introduces a program; later records reuse the prepared
  // form by index.
  if (isNew) {
    uint32_t size = readNumber(r);
    if (size >= 0x10000 || size == 0) return false;
    std::vector<uint8_t>& code = fs.programBytes;
    code.resize(size);
    for (uint32_t i = 0; i < size; i++) {
      if (r.bytePos + 3 >= BitReader::kBufferSize) return false;
      code[i] = uint8_t(r.readByte());
    }
    fs.vm.prepareProgram(code.data(), size, program.prepared);
  }

  size_t staticSize = program.prepared.staticData.size();
  if (staticSize > 0 && staticSize < kVmGlobalAreaSize) f.staticData = program.prepared.staticData;

  // The fixed part starts with the seven registers in 28 bytes. The block position is 0 because
  // flushWindow loads the block at VM address 0.
  std::vector<uint8_t>& g = f.globalData;
  if (g.size() < kVmFixedGlobalSize) g.resize(kVmFixedGlobalSize);
  for (uint32_t i = 0; i < 7; i++) writeLe32(g.data() + 4 * i, regs[i]);
  writeLe32(g.data() + kVmGlobalBlockLength, f.blockLength);
  writeLe32(g.data() + kVmGlobalBlockPos, 0);
  writeLe32(g.data() + kVmGlobalRunCount, f.runCount);
  std::memset(g.data() + kVmGlobalKeepSize, 0, kVmFixedGlobalSize - kVmGlobalKeepSize);

  if (first & RecordHasParameterData) {
    if (r.bytePos + 3 >= BitReader::kBufferSize) return false;
    uint32_t n = readNumber(r);
    if (n > kVmMaxParameterData) return false;
    if (g.size() < kVmFixedGlobalSize + n) g.resize(kVmFixedGlobalSize + n);
    for (uint32_t i = 0; i < n; i++) {
      if (r.bytePos + 3 >= BitReader::kBufferSize) return false;
      g[kVmFixedGlobalSize + i] = uint8_t(r.readByte());
    }
  }
  return true;
}

// Expects the block at VM address 0, or set as the pending block, and leaves the result in VM
// memory at outputPos. The caller must use it before the next run overwrites that memory.
void Unpacker::runPendingFilter(PendingFilter& f) {
  FilterState& fs = *filters_;
  FilterProgram& program = *fs.programs[f.programIndex];
  uint8_t* mem = fs.vm.memory();
  std::vector<uint8_t>& g = f.globalData;

  // Data kept from the program's previous run takes the place of this record's parameter data,
  // size included; the fixed part stays that of the record.
  if (program.keptData.size() > kVmFixedGlobalSize) {
    g.resize(program.keptData.size());
    std::memcpy(g.data() + kVmFixedGlobalSize, program.keptData.data() + kVmFixedGlobalSize,
                program.keptData.size() - kVmFixedGlobalSize);
  }
  VmWorkAccount& work = *vmWork_;
  work.runs++;
  // The step allowance grows with all output so far, this block included, and with the number of
  // runs, so steps left unused by earlier files remain available to later ones.
  uint64_t bytes = work.earlierBytes + uint64_t(producedSize_) + f.blockLength;
  uint64_t allowance = FilterState::kVmBaseSteps + FilterState::kVmStepsPerByte * bytes +
                       FilterState::kVmStepsPerRun * work.runs;
  // With the allowance spent the program is not run and the block yields no output; the program's
  // kept data stays unchanged.
  if (work.steps >= allowance) {
    f.outputPos = f.outputLength = 0;
    return;
  }
  if (!g.empty()) {
    // The file position is known only now, not when the record was parsed, so it overrides any
    // value the record gave for register 6.
    f.initialRegisters[6] = uint32_t(producedSize_);
    if (g.size() >= kVmFixedGlobalSize) {
      writeLe32(g.data() + kVmGlobalProducedLow, uint32_t(producedSize_));
      writeLe32(g.data() + kVmGlobalProducedHigh, uint32_t(uint64_t(producedSize_) >> 32));
    }
    fs.vm.setStepBudget(uint32_t(std::min<uint64_t>(kVmStepBudget, allowance - work.steps)));
    fs.vm.runProgram(f.initialRegisters, g.data(), g.size(), f.staticData.data(),
                     f.staticData.size(), program.prepared.instructions);
    work.steps += fs.vm.lastRunSteps();
  }

  // The program reports where its output lies through these two global fields. A range that
  // reaches the end of VM memory counts as empty.
  uint32_t pos = readLe32(mem + kVmGlobalAddress + kVmGlobalBlockPos) & kVmAddressMask;
  uint32_t len = readLe32(mem + kVmGlobalAddress + kVmGlobalBlockLength) & kVmAddressMask;
  if (pos + len >= kVmMemorySize) pos = len = 0;
  f.outputPos = pos;
  f.outputLength = len;

  g.clear();
  // The program asks through this field for bytes behind the fixed part to survive until its next
  // run; 0 clears what was kept.
  uint32_t keep =
      std::min<uint32_t>(readLe32(mem + kVmGlobalAddress + kVmGlobalKeepSize), kVmMaxParameterData);
  if (keep > 0)
    g.assign(mem + kVmGlobalAddress, mem + kVmGlobalAddress + kVmFixedGlobalSize + keep);

  if (g.size() > kVmFixedGlobalSize) {
    if (program.keptData.size() < g.size()) program.keptData.resize(g.size());
    std::memcpy(program.keptData.data() + kVmFixedGlobalSize, g.data() + kVmFixedGlobalSize,
                g.size() - kVmFixedGlobalSize);
  } else {
    program.keptData.clear();
  }
}

// Copies count window bytes to filter memory address `at`, cut at the end of the memory.
static void loadPiece(uint8_t* mem, uint32_t at, const uint8_t* from, uint32_t count) {
  // Without this return the subtraction below would wrap to a huge count.
  if (at >= kVmMemorySize) return;
  std::memcpy(mem + at, from, std::min(count, kVmMemorySize - at));
}

// Walks the filters in order with border at the first byte not yet written out. Plain bytes go out
// up to each filter's start, the filter's output replaces its range, and the rest follows at the
// end.
void Unpacker::flushWindow() {
  FilterState& fs = *filters_;
  noteWindowWrites();
  uint32_t border = flushedPos_;
  // The mask handles wrap-around: border 4194300 and outPos_ 10 give 14 bytes.
  uint32_t size = (outPos_ - border) & WindowMask;
  std::vector<std::unique_ptr<PendingFilter>>& pending = fs.pending;

  for (size_t i = 0; i < pending.size(); i++) {
    PendingFilter* f = pending[i].get();
    if (!f) continue;
    if (f->deferred) {
      f->deferred = false;
      continue;
    }
    uint32_t start = f->blockStart;
    uint32_t length = f->blockLength;
    if (((start - border) & WindowMask) >= size) continue;  // not decoded yet
    if (border != start) {
      emitRange(border, start);
      border = start;
      size = (outPos_ - border) & WindowMask;
    }
    // The filter needs its whole block at once, so the write-out stops at its start.
    if (length > size) {
      // Incomplete: wait for more output, and let no later record be skipped again.
      for (size_t j = i; j < pending.size(); j++)
        if (pending[j]) pending[j]->deferred = false;
      // The block's bytes stay unflushed in the window, and the next call starts with this filter
      // again.
      flushedPos_ = border;
      return;
    }

    uint32_t end = (start + length) & WindowMask;
    uint8_t* mem = fs.vm.memory();
    // An end of 0 means the block stops exactly at the window's end and is still contiguous.
    if (start < end || end == 0) {
      fs.vm.setPendingBlock(window_ + start, length);  // the run copies it in
    } else {
      // Joins a wrapped block in VM memory: start 4194300 with length 10 puts 4 bytes at address 0
      // and 6 from the window's front at address 4.
      uint32_t firstPart = WindowSize - start;
      loadPiece(mem, 0, window_ + start, firstPart);
      loadPiece(mem, firstPart, window_, end);
    }

    runPendingFilter(*f);
    fs.vm.loadPendingBlock();  // still there when the filter did not run
    // Copied out because the reset below frees the filter.
    uint32_t outStart = f->outputPos;
    uint32_t outLength = f->outputLength;
    pending[i].reset();
    fs.emptySlots++;

    // Filters stacked on the same range run one after the other on the previous output.
    while (i + 1 < pending.size()) {
      PendingFilter* next = pending[i + 1].get();
      if (!next || next->blockStart != start || next->blockLength != outLength || next->deferred)
        break;
      // The next filter expects its input at address 0; source and destination may overlap, hence
      // memmove.
      std::memmove(mem, mem + outStart, outLength);
      runPendingFilter(*next);
      outStart = next->outputPos;
      outLength = next->outputLength;
      pending[++i].reset();
      fs.emptySlots++;
    }

    // Filtered output is the file's content as the packer meant it; it is not cut.
    pipe_.writeUnpacked(mem + outStart, outLength);
    // Advanced only after the whole stack has run, so every filter on the range sees the same file
    // position.
    producedSize_ += outLength;

    border = end;
    size = (outPos_ - border) & WindowMask;
  }
  emitRange(border, outPos_);
  flushedPos_ = outPos_;
}

// An end below start means the range wraps and goes out in two pieces; equal positions give an
// empty range.
void Unpacker::emitRange(uint32_t start, uint32_t end) {
  if (end < start) {
    emitBytes(window_ + start, WindowSize - start);
    emitBytes(window_, end);
  } else {
    emitBytes(window_ + start, end - start);
  }
}

// Writes no more than targetSize allows but counts everything: with target 1000 and 990 produced,
// 30 bytes write 10 and bring the count to 1020. Later calls for the file then write nothing.
void Unpacker::emitBytes(const uint8_t* data, size_t n) {
  if (producedSize_ < targetSize) {
    int64_t room = targetSize - producedSize_;
    size_t take = int64_t(n) < room ? n : size_t(room);
    if (take > 0) pipe_.writeUnpacked(data, take);
  }
  producedSize_ += int64_t(n);
}
