// Program preparation and the interpreter of the filter virtual machine.
//
// The instruction list is decoded once per program; the interpreter then works on predecoded
// operands: only memory operands cost an address computation per step. Every address is masked
// into the 256 KiB memory and every control transfer is checked against the list, so a program
// from an archive can neither reach outside the machine nor run longer than the step budget.
#include "unpack/FilterVm.h"

#include <cstring>

#include "crypto/Crc32.h"
#include "platform/ErrorReporter.h"
#include "platform/Memory.h"

const StandardFilterSignature kStandardFilterSignatures[7] = {
    {53, 0xAD576887u, StandardX86Call},     {57, 0x3CD7E57Eu, StandardX86CallJump},
    {120, 0x3769893Fu, StandardIa64},       {29, 0x0E06077Du, StandardDelta},
    {149, 0x1C2C5DC8u, StandardRgb},        {216, 0xBC85E701u, StandardAudio},
    {40, 0x46B9C560u, StandardCaseRestore},
};

StandardFilterType standardFilterType(const uint8_t* code, uint32_t length) {
  bool lengthKnown = false;
  for (const StandardFilterSignature& s : kStandardFilterSignatures)
    lengthKnown |= s.length == length;
  if (!lengthKnown) return StandardNone;  // spares the CRC for every other program
  uint32_t crc = ~crcUpdate(0xFFFFFFFFu, code, length);
  for (const StandardFilterSignature& s : kStandardFilterSignatures)
    if (s.length == length && s.crc == crc) return s.type;
  return StandardNone;
}

namespace {

// Decoding the last instruction may peek a few bytes beyond the program (four per peek, up to
// three numbers per instruction); they read zeros.
constexpr int32_t kCodeTail = 64;
static_assert(kCodeTail <= BitReader::kTailSize, "the reader's tail holds the zeroed stretch");

// Operand counts and marks of the opcodes.
enum : uint8_t { MarkByte = 1, MarkJump = 2, MarkCall = 4 };
struct OpcodeInfo {
  uint8_t operands;
  uint8_t marks;
};
constexpr OpcodeInfo kOpcodeInfo[VmOpcodeCount] = {
    {2, MarkByte}, {2, MarkByte}, {2, MarkByte}, {2, MarkByte},  // mov cmp add sub
    {1, MarkJump}, {1, MarkJump}, {1, MarkByte}, {1, MarkByte},  // jz jnz inc dec
    {1, MarkJump}, {2, MarkByte}, {2, MarkByte}, {2, MarkByte},  // jmp xor and or
    {2, MarkByte}, {1, MarkJump}, {1, MarkJump}, {1, MarkJump},  // test js jns jb
    {1, MarkJump}, {1, MarkJump}, {1, MarkJump}, {1, 0},         // jbe ja jae push
    {1, 0},        {1, MarkCall}, {0, MarkCall}, {1, MarkByte},  // pop call ret not
    {2, MarkByte}, {2, MarkByte}, {2, MarkByte}, {1, MarkByte},  // shl shr sar neg
    {0, 0},        {0, 0},        {0, 0},        {0, 0},         // pusha popa pushf popf
    {2, 0},        {2, 0},        {2, MarkByte}, {2, MarkByte},  // movzx movsx xchg mul
    {2, MarkByte}, {2, MarkByte}, {2, MarkByte}, {0, 0},         // div adc sbb print
    {1, 0},                                                      // standard filter
};

// The VM's reader of program code: most significant bit first, over the persistent buffer.
void decodeOperand(BitReader& in, bool byteMode, VmOperand& op) {
  uint32_t w = in.peek16();
  if (w & 0x8000) {
    op.kind = VmRegister;
    op.reg = uint8_t((w >> 12) & 7);
    in.skip(4);
  } else if ((w & 0xC000) == 0) {
    op.kind = VmImmediate;
    if (byteMode) {
      op.value = (w >> 6) & 0xFF;
      in.skip(10);
    } else {
      in.skip(2);
      op.value = readNumber(in);
    }
  } else if ((w & 0x2000) == 0) {
    op.kind = VmMemory;
    op.reg = uint8_t((w >> 10) & 7);
    op.base = 0;
    in.skip(6);
  } else if ((w & 0x1000) == 0) {
    op.kind = VmMemory;
    op.reg = uint8_t((w >> 9) & 7);
    in.skip(7);
    op.base = readNumber(in);
  } else {
    op.kind = VmMemory;
    op.reg = 8;  // the constant zero: the address is the base alone
    in.skip(4);
    op.base = readNumber(in);
  }
}

// The relative encodings of jump targets: small values reach a few instructions around the
// jump, values from 256 on are absolute.
uint32_t jumpTarget(uint32_t v, uint32_t index) {
  if (v >= 256) return v - 256;
  int32_t d = int32_t(v);
  if (d >= 136)
    d -= 264;
  else if (d >= 16)
    d -= 8;
  else if (d >= 8)
    d -= 16;
  return uint32_t(d) + index;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

FilterVm::FilterVm() = default;

FilterVm::~FilterVm() { release(memory_); }

void FilterVm::ensureMemory() {
  if (memory_) return;
  // Cleared once: filters that leave part of their output unwritten must not hand out
  // whatever the heap held before.
  memory_ = static_cast<uint8_t*>(allocOrDie(kVmMemoryAllocated));
  std::memset(memory_, 0, kVmMemoryAllocated);
}

void FilterVm::loadPendingBlock() {
  if (!pendingBlock_) return;
  std::memcpy(memory_, pendingBlock_,
              pendingLength_ < kVmMemorySize ? pendingLength_ : kVmMemorySize);
  pendingBlock_ = nullptr;
}

uint32_t FilterVm::readWord(uint32_t address) const {
  return load32(memory_ + (address & kVmAddressMask));
}

void FilterVm::writeWord(uint32_t address, uint32_t value) {
  store32(memory_ + (address & kVmAddressMask), value);
}

void FilterVm::prepareProgram(const uint8_t* code, uint32_t n, VmProgram& program) {
  program.instructions.clear();
  program.staticData.clear();
  program.standardType = StandardNone;

  // The reader holds at most 32 KiB of code; decoding stops there instead of running past it.
  uint32_t held = n < uint32_t(BitReader::kBufferSize) ? n : uint32_t(BitReader::kBufferSize);
  BitReader& in = code_;
  in.fill(code, int32_t(held));
  // The last instruction may be decoded from a few bits past the code; let those read zeros
  // rather than the leftovers of an earlier program, so that a program decodes the same way
  // whatever came before it.
  std::memset(in.buffer + held, 0, kCodeTail);

  uint8_t check = 0;
  for (uint32_t i = 1; i < n; i++) check ^= code[i];

  if (n > 0 && code[0] == check) {
    in.skip(8);
    int32_t end = int32_t(held);
    StandardFilterType type = standardFilterType(code, n);
    if (type != StandardNone) {
      VmInstruction standard;
      standard.opcode = VmStandard;
      standard.op1.kind = VmImmediate;
      standard.op1.value = type;
      program.instructions.push_back(standard);
      program.standardType = type;
      end = 0;
    }
    if (in.readBits(1)) {
      uint32_t count = readNumber(in) + 1;
      for (uint32_t i = 0; i < count && in.bytePos < end; i++)
        program.staticData.push_back(uint8_t(in.readBits(8)));
    }
    while (in.bytePos < end) {
      VmInstruction ins;
      uint32_t w = in.peek16();
      if (w & 0x8000) {
        ins.opcode = uint8_t((w >> 10) - 24);
        in.skip(6);
      } else {
        ins.opcode = uint8_t(w >> 12);
        in.skip(4);
      }
      const OpcodeInfo& info = kOpcodeInfo[ins.opcode];
      if (info.marks & MarkByte) ins.byteMode = in.readBits(1) != 0;
      if (info.operands >= 1) decodeOperand(in, ins.byteMode, ins.op1);
      if (info.operands == 2) decodeOperand(in, ins.byteMode, ins.op2);
      if (info.operands == 1 && (info.marks & (MarkJump | MarkCall)) && ins.op1.kind == VmImmediate)
        ins.op1.value = jumpTarget(ins.op1.value, uint32_t(program.instructions.size()));
      program.instructions.push_back(ins);
    }
  }

  VmInstruction ret;
  ret.opcode = VmRet;
  program.instructions.push_back(ret);
}

bool FilterVm::runProgram(const uint32_t initialRegisters[7], const uint8_t* globalData,
                          size_t globalSize, const uint8_t* staticData, size_t staticSize,
                          std::vector<VmInstruction>& instructions) {
  ensureMemory();
  // Only the x86 transforms take a block that is not in memory yet, and only one below the
  // global area, which is written next; every other run finds the block in memory.
  bool x86 = !instructions.empty() && instructions[0].opcode == VmStandard &&
             (instructions[0].op1.value == StandardX86Call ||
              instructions[0].op1.value == StandardX86CallJump);
  if (!x86 || pendingLength_ >= kVmBlockLimit) loadPendingBlock();
  for (int i = 0; i < 7; i++) R_[i] = initialRegisters[i];
  R_[7] = kVmMemorySize;
  R_[8] = 0;
  flags_ = 0;
  if (globalSize > kVmGlobalAreaSize) globalSize = kVmGlobalAreaSize;
  if (globalSize) std::memcpy(memory_ + kVmGlobalAddress, globalData, globalSize);
  if (staticSize > kVmGlobalAreaSize - globalSize) staticSize = kVmGlobalAreaSize - globalSize;
  if (staticSize) std::memcpy(memory_ + kVmGlobalAddress + globalSize, staticData, staticSize);

  lastRunSteps_ = 0;
  if (instructions.empty()) return true;
  if (execute(instructions.data(), uint32_t(instructions.size()))) return true;
  // A program that exhausted its budget would do so again: disable it for good.
  instructions[0] = VmInstruction();
  return false;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "byte-mode operands are the lowest byte of their 32-bit location");

bool FilterVm::execute(VmInstruction* code, uint32_t count) {
  uint8_t* const mem = memory_;
  uint32_t* const R = R_;
  const int32_t fullBudget = stepBudget_ > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(stepBudget_);
  int32_t budget = fullBudget;
  uint32_t ip = 0;
  // The caller charges the steps to the file's total, whichever way the run ends.
  struct StepCount {
    const int32_t& left;
    int32_t full;
    uint32_t& out;
    ~StepCount() { out = uint32_t(full - (left > 0 ? left : 0)); }
  } stepCount{budget, fullBudget, lastRunSteps_};

  // Where an operand lives: its register, its memory cell, or its own value in the list.
  auto locate = [mem, R](VmOperand& op) -> uint8_t* {
    switch (op.kind) {
      case VmRegister: return reinterpret_cast<uint8_t*>(&R[op.reg & 7]);
      case VmMemory:
        // reg 8 is the constant zero of the register-less form.
        return mem + ((R[op.reg <= 8 ? op.reg : 8] + op.base) & kVmAddressMask);
      default: return reinterpret_cast<uint8_t*>(&op.value);
    }
  };
  auto zs = [](uint32_t r) -> uint32_t { return r == 0 ? FlagZero : (r & FlagSign); };
  auto stack = [mem](uint32_t sp) -> uint8_t* { return mem + (sp & kVmAddressMask); };

// A control transfer: leaving the list ends the program well, the budget bounds the loops.
#define VM_TRANSFER(target)          \
  do {                               \
    uint32_t t_ = (target);          \
    if (t_ >= count) return true;    \
    if (--budget <= 0) return false; \
    ip = t_;                         \
    goto next;                       \
  } while (0)

  while (ip < count) {
    {
      VmInstruction& ins = code[ip];
      const bool bm = ins.byteMode;
      uint8_t* a = nullptr;
      uint8_t* b = nullptr;
      if (ins.op1.kind != VmNone)
        a = locate(ins.op1);
      else
        a = reinterpret_cast<uint8_t*>(&ins.op1.value);
      if (ins.op2.kind != VmNone)
        b = locate(ins.op2);
      else
        b = reinterpret_cast<uint8_t*>(&ins.op2.value);
      auto rd = [bm](const uint8_t* p) -> uint32_t { return bm ? *p : load32(p); };
      auto wr = [bm](uint8_t* p, uint32_t v) {
        if (bm)
          *p = uint8_t(v);
        else
          store32(p, v);
      };

      switch (ins.opcode) {
        case VmMov: wr(a, rd(b)); break;
        case VmCmp:
        case VmSub: {
          uint32_t x = rd(a), r = x - rd(b);
          flags_ = r == 0 ? FlagZero : ((r > x ? FlagCarry : 0) | (r & FlagSign));
          if (ins.opcode == VmSub) wr(a, r);
          break;
        }
        case VmAdd: {
          uint32_t x = rd(a), r = x + rd(b);
          uint32_t sign = FlagSign;
          if (bm) {
            r &= 0xFF;
            sign = 0x80;
          }
          flags_ = (r < x ? FlagCarry : 0) | (r == 0 ? FlagZero : ((r & sign) ? FlagSign : 0));
          wr(a, r);
          break;
        }
        case VmJz:
          if (flags_ & FlagZero) VM_TRANSFER(load32(a));
          break;
        case VmJnz:
          if (!(flags_ & FlagZero)) VM_TRANSFER(load32(a));
          break;
        case VmInc: {
          uint32_t r = rd(a) + 1;
          if (bm) r &= 0xFF;
          flags_ = zs(r);
          wr(a, r);
          break;
        }
        case VmDec: {
          uint32_t r = rd(a) - 1;
          flags_ = zs(r);
          wr(a, r);
          break;
        }
        case VmJmp: VM_TRANSFER(load32(a));
        case VmXor: {
          uint32_t r = rd(a) ^ rd(b);
          flags_ = zs(r);
          wr(a, r);
          break;
        }
        case VmAnd: {
          uint32_t r = rd(a) & rd(b);
          flags_ = zs(r);
          wr(a, r);
          break;
        }
        case VmOr: {
          uint32_t r = rd(a) | rd(b);
          flags_ = zs(r);
          wr(a, r);
          break;
        }
        case VmTest: flags_ = zs(rd(a) & rd(b)); break;
        case VmJs:
          if (flags_ & FlagSign) VM_TRANSFER(load32(a));
          break;
        case VmJns:
          if (!(flags_ & FlagSign)) VM_TRANSFER(load32(a));
          break;
        case VmJb:
          if (flags_ & FlagCarry) VM_TRANSFER(load32(a));
          break;
        case VmJbe:
          if (flags_ & (FlagCarry | FlagZero)) VM_TRANSFER(load32(a));
          break;
        case VmJa:
          if (!(flags_ & (FlagCarry | FlagZero))) VM_TRANSFER(load32(a));
          break;
        case VmJae:
          if (!(flags_ & FlagCarry)) VM_TRANSFER(load32(a));
          break;
        case VmPush:
          R[7] -= 4;
          store32(stack(R[7]), load32(a));
          break;
        case VmPop:
          store32(a, load32(stack(R[7])));
          R[7] += 4;
          break;
        case VmCall:
          R[7] -= 4;
          store32(stack(R[7]), ip + 1);
          VM_TRANSFER(load32(a));
        case VmRet: {
          if (R[7] >= kVmMemorySize) return true;
          uint32_t t = load32(stack(R[7]));
          R[7] += 4;
          VM_TRANSFER(t);
        }
        case VmNot: wr(a, ~rd(a)); break;
        case VmShl: {
          uint32_t x = rd(a), y = rd(b) & 31, r = x << y;
          flags_ = zs(r) | (((x << ((y - 1) & 31)) & FlagSign) ? FlagCarry : 0);
          wr(a, r);
          break;
        }
        case VmShr: {
          uint32_t x = rd(a), y = rd(b) & 31, r = x >> y;
          flags_ = zs(r) | ((x >> ((y - 1) & 31)) & FlagCarry);
          wr(a, r);
          break;
        }
        case VmSar: {
          uint32_t x = rd(a), y = rd(b) & 31, r = uint32_t(int32_t(x) >> y);
          flags_ = zs(r) | ((x >> ((y - 1) & 31)) & FlagCarry);
          wr(a, r);
          break;
        }
        case VmNeg: {
          uint32_t r = 0 - rd(a);
          flags_ = r == 0 ? FlagZero : (FlagCarry | (r & FlagSign));
          wr(a, r);
          break;
        }
        case VmPusha:
          for (uint32_t i = 0; i < 8; i++) store32(stack(R[7] - 4 - 4 * i), R[i]);
          R[7] -= 32;
          break;
        case VmPopa: {
          uint32_t sp = R[7];
          for (uint32_t i = 0; i < 8; i++) R[7 - i] = load32(stack(sp + 4 * i));
          break;
        }
        case VmPushf:
          R[7] -= 4;
          store32(stack(R[7]), flags_);
          break;
        case VmPopf:
          flags_ = load32(stack(R[7]));
          R[7] += 4;
          break;
        case VmMovzx: store32(a, *b); break;
        case VmMovsx: store32(a, uint32_t(int32_t(int8_t(*b)))); break;
        case VmXchg: {
          uint32_t x = rd(a);
          wr(a, rd(b));
          wr(b, x);
          break;
        }
        case VmMul: wr(a, rd(a) * rd(b)); break;
        case VmDiv: {
          uint32_t y = rd(b);
          if (y) wr(a, rd(a) / y);
          break;
        }
        case VmAdc: {
          uint32_t cf = flags_ & FlagCarry, x = rd(a), r = x + rd(b) + cf;
          if (bm) r &= 0xFF;
          flags_ = ((r < x || (r == x && cf)) ? FlagCarry : 0) | zs(r);
          wr(a, r);
          break;
        }
        case VmSbb: {
          uint32_t cf = flags_ & FlagCarry, x = rd(a), r = x - rd(b) - cf;
          if (bm) r &= 0xFF;
          flags_ = ((r > x || (r == x && cf)) ? FlagCarry : 0) | zs(r);
          wr(a, r);
          break;
        }
        case VmStandard:
          runStandardFilter(ins.op1.value, mem, R, pendingBlock_, pendingLength_);
          pendingBlock_ = nullptr;
          break;
        default:  // VmPrint and anything unknown
          break;
      }
      ip++;
      budget--;
    }
  next:;
  }
#undef VM_TRANSFER
  return true;
}
