// The filter virtual machine: a small 32-bit register machine whose byte code ("filter programs")
// travels inside the packed stream and undoes transforms that the packer applied to ranges of
// the data. A program is decoded once into an instruction list (prepareProgram) and then run
// for every range that uses it (runProgram) on the filter memory, a 256 KiB area with fixed
// fields near its top.
//
// Programs come from the archive, so everything here is hostile input: operands are masked
// into the memory, jumps are checked against the list, and a step budget ends endless loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/BitReader.h"

// Layout of the filter memory.
constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmAddressMask = kVmMemorySize - 1;
// A 32-bit access at the last addresses reads up to three bytes beyond kVmMemorySize.
constexpr uint32_t kVmMemoryAllocated = kVmMemorySize + 4;
// Largest block that a filter can work on: everything below the global area.
constexpr uint32_t kVmBlockLimit = 0x3C000;
constexpr uint32_t kVmGlobalAddress = 0x3C000;
// Global and static data together never exceed this.
constexpr uint32_t kVmGlobalAreaSize = 0x2000;
// The fixed global fields in front of the parameter data.
constexpr uint32_t kVmFixedGlobalSize = 64;
constexpr uint32_t kVmMaxParameterData = kVmGlobalAreaSize - kVmFixedGlobalSize;  // 8128
constexpr uint32_t kVmStepBudget = 25000000;

// Offsets of the fixed global fields from kVmGlobalAddress.
constexpr uint32_t kVmGlobalBlockLength = 0x1C;  // in: block length; out: output length
constexpr uint32_t kVmGlobalBlockPos = 0x20;     // in: 0; out: output position
constexpr uint32_t kVmGlobalProducedLow = 0x24;
constexpr uint32_t kVmGlobalProducedHigh = 0x28;
constexpr uint32_t kVmGlobalRunCount = 0x2C;
constexpr uint32_t kVmGlobalKeepSize = 0x30;  // out: bytes behind the first 64 to keep

enum VmOpcode : uint8_t {
  VmMov,
  VmCmp,
  VmAdd,
  VmSub,
  VmJz,
  VmJnz,
  VmInc,
  VmDec,
  VmJmp,
  VmXor,
  VmAnd,
  VmOr,
  VmTest,
  VmJs,
  VmJns,
  VmJb,
  VmJbe,
  VmJa,
  VmJae,
  VmPush,
  VmPop,
  VmCall,
  VmRet,
  VmNot,
  VmShl,
  VmShr,
  VmSar,
  VmNeg,
  VmPusha,
  VmPopa,
  VmPushf,
  VmPopf,
  VmMovzx,
  VmMovsx,
  VmXchg,
  VmMul,
  VmDiv,
  VmAdc,
  VmSbb,
  VmPrint,
  VmStandard,  // inserted only for a recognised standard filter; operand 1 holds its type
  VmOpcodeCount
};

enum VmOperandKind : uint8_t { VmNone, VmRegister, VmImmediate, VmMemory };

// A decoded operand. Register operands name R0..R7. Memory operands address
// (R[reg] + base) & kVmAddressMask, where reg 8 is a register that always holds 0 (the form
// without a register). Immediates and operands of kind none are their own storage: a store to
// one changes `value` in the (shared) instruction list, as the machine defines.
struct VmOperand {
  VmOperandKind kind = VmNone;
  uint8_t reg = 0;
  uint32_t value = 0;
  uint32_t base = 0;
};

struct VmInstruction {
  uint8_t opcode = VmRet;
  bool byteMode = false;
  VmOperand op1;
  VmOperand op2;
};

// The prepared form of one program: its instruction list (always ending in a return) and the
// static data it carries. For a standard filter the list is [VmStandard(type), ret].
struct VmProgram {
  std::vector<VmInstruction> instructions;
  std::vector<uint8_t> staticData;
  uint32_t standardType = 0;  // 1..7 for a recognised standard filter, else 0
};

// The compact number format of filter records and programs. Reader is any bit reader with
// peek16() and skip(n) (the BitReader of the record parser, the VM's own program reader).
template <class Reader>
uint32_t readNumber(Reader& reader) {
  uint32_t w = reader.peek16();
  switch (w >> 14) {
    case 0: reader.skip(6); return (w >> 10) & 0xF;
    case 1:
      if ((w >> 10) & 0xF) {
        reader.skip(10);
        return (w >> 6) & 0xFF;
      }
      reader.skip(14);
      return 0xFFFFFF00u | ((w >> 2) & 0xFF);
    case 2:
      reader.skip(2);
      w = reader.peek16();
      reader.skip(16);
      return w;
    default: {
      reader.skip(2);
      uint32_t high = reader.peek16();
      reader.skip(16);
      uint32_t low = reader.peek16();
      reader.skip(16);
      return (high << 16) | low;
    }
  }
}

// Standard filter types, as stored in VmProgram::standardType and in the VmStandard operand.
enum StandardFilterType : uint32_t {
  StandardNone = 0,
  StandardX86Call = 1,
  StandardX86CallJump = 2,
  StandardIa64 = 3,
  StandardRgb = 4,
  StandardAudio = 5,
  StandardDelta = 6,
  StandardCaseRestore = 7,
};

// The signatures by which a standard filter's program is recognised: its byte length and the
// CRC-32 of all its bytes. The first row that matches both wins.
struct StandardFilterSignature {
  uint32_t length;
  uint32_t crc;
  StandardFilterType type;
};
extern const StandardFilterSignature kStandardFilterSignatures[7];

// The type of the standard filter whose program is code[0..length), or StandardNone.
// Does not look at the check byte.
StandardFilterType standardFilterType(const uint8_t* code, uint32_t length);

// The built-in transforms of the standard filters, implemented with the filter bookkeeping of
// the decoder. Runs `type` on the filter memory with the registers as loaded for the run
// (R4 is the block length, R6 the file offset, R0/R1 the filter's parameters). A block that is
// not in memory yet is block[0..blockLength), which belongs at address 0 (cut at the end of the
// memory): the x86 transforms copy it in while they work on it, the others copy it first.
void runStandardFilter(uint32_t type, uint8_t* memory, const uint32_t* registers,
                       const uint8_t* block = nullptr, uint32_t blockLength = 0);

class FilterVm {
 public:
  FilterVm();
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the filter memory (zeroed) if it does not exist yet; a failure is fatal.
  void ensureMemory();
  bool hasMemory() const { return memory_ != nullptr; }
  // kVmMemoryAllocated bytes, or null before ensureMemory.
  uint8_t* memory() { return memory_; }

  // Decodes code[0..n) into program. A program whose check byte (byte 0) differs from the XOR
  // of the others becomes a bare return. A recognised standard filter becomes
  // [VmStandard(type), ret] without static data. Never fails.
  void prepareProgram(const uint8_t* code, uint32_t n, VmProgram& program);

  // Loads R0..R6, R7 = stack top, flags = 0, the global data at kVmGlobalAddress (at most
  // 8 KiB) and the static data behind it (cut to what is left of the 8 KiB), then interprets
  // instructions. The block must already be in memory. False when the program ran out of its
  // step budget; then its first instruction becomes a return, which disables the shared list
  // for every later run. Requires ensureMemory.
  bool runProgram(const uint32_t initialRegisters[7], const uint8_t* globalData, size_t globalSize,
                  const uint8_t* staticData, size_t staticSize,
                  std::vector<VmInstruction>& instructions);

  // The block of the next run when it is not in memory yet: source[0..length) belongs at
  // address 0, cut at the end of the memory. A run of a standard filter takes it from there
  // (the x86 transforms copy it while they work), any other run copies it in first.
  // loadPendingBlock copies a block that no run has taken (a run that did not happen).
  void setPendingBlock(const uint8_t* source, uint32_t length) {
    pendingBlock_ = source;
    pendingLength_ = length;
  }
  void loadPendingBlock();

  // A 32-bit little-endian value of the memory, address masked.
  uint32_t readWord(uint32_t address) const;
  void writeWord(uint32_t address, uint32_t value);

  // The step budget of one run; kVmStepBudget unless a test or fuzz target wants quicker
  // failures.
  void setStepBudget(uint32_t steps) { stepBudget_ = steps; }
  uint32_t stepBudget() const { return stepBudget_; }
  // Steps the last runProgram took (the whole budget when it ran out).
  uint32_t lastRunSteps() const { return lastRunSteps_; }

  // Registers and flags as the last run left them (for tests and diagnostics).
  const uint32_t* registers() const { return R_; }
  uint32_t flags() const { return flags_; }

  static constexpr uint32_t FlagCarry = 1;
  static constexpr uint32_t FlagZero = 2;
  static constexpr uint32_t FlagSign = 0x80000000u;

 private:
  bool execute(VmInstruction* code, uint32_t count);

  uint8_t* memory_ = nullptr;
  // R0..R7 and, at index 8, the constant 0 that memory operands without a register add.
  uint32_t R_[9] = {};
  uint32_t flags_ = 0;
  uint32_t stepBudget_ = kVmStepBudget;
  uint32_t lastRunSteps_ = 0;
  const uint8_t* pendingBlock_ = nullptr;
  uint32_t pendingLength_ = 0;
  // The program reader; behind every program its tail is zeroed so that decoding the last
  // instruction never reads foreign memory or an earlier program.
  BitReader code_;
};
