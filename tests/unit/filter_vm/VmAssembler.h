// A small assembler for the filter VM, so that tests can write programs as instructions
// instead of hand-packed bits. Jumps take absolute instruction indexes (the encoding with
// values from 256 on); rawJump emits an encoded target value as it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/FilterBitWriter.h"
#include "unpack/FilterVm.h"

// The meaning of value depends on kind: the immediate itself, the base added to a register, or an
// absolute address. The default kind None emits no bits, so op and opb can be called with fewer
// than two operands.
struct AsmOperand {
  enum Kind { None, Reg, Imm, Mem, MemBase, MemAbs } kind = None;
  uint32_t reg = 0;
  uint32_t value = 0;
};

inline AsmOperand R(uint32_t r) { return {AsmOperand::Reg, r, 0}; }
inline AsmOperand I(uint32_t v) { return {AsmOperand::Imm, 0, v}; }
inline AsmOperand M(uint32_t r) { return {AsmOperand::Mem, r, 0}; }
inline AsmOperand M(uint32_t r, uint32_t base) { return {AsmOperand::MemBase, r, base}; }
inline AsmOperand A(uint32_t address) { return {AsmOperand::MemAbs, 0, address}; }

// Instructions collect in bits_ and are joined with the header only in program(). Static data may
// therefore be set before or after the code, and program() can be called repeatedly.
class VmAssembler {
 public:
  void setStaticData(const std::vector<uint8_t>& data) { static_ = data; }

  // Index the next instruction will have.
  uint32_t here() const { return count_; }

  void op(VmOpcode opcode, AsmOperand a = {}, AsmOperand b = {}) { emit(opcode, false, a, b); }
  void opb(VmOpcode opcode, AsmOperand a = {}, AsmOperand b = {}) { emit(opcode, true, a, b); }
  // Adding 256 selects the absolute encoding: target 0 is sent as 256.
  void jump(VmOpcode opcode, uint32_t target) { emit(opcode, false, I(target + 256), {}); }
  void rawJump(VmOpcode opcode, uint32_t encoded) { emit(opcode, false, I(encoded), {}); }

  // The program bytes: the check byte, then the static data flag, the static data and the code.
  std::vector<uint8_t> program() const {
    FilterBitWriter all;
    // Holds the place of the check byte, whose value is known only once all other bytes exist.
    all.putByte(0);
    if (static_.empty()) {
      all.putBits(0, 1);
    } else {
      all.putBits(1, 1);
      // The length is sent less one, so 3 bytes are announced as 2. A length of 0 cannot be
      // expressed this way, which is what the flag bit is for.
      all.putNumber(uint32_t(static_.size() - 1));
      for (uint8_t b : static_) all.putByte(b);
    }
    // The code follows the flag or the data at any bit position, so it is copied bit by bit,
    // highest bit of each byte first.
    for (size_t i = 0; i < bits_.bitCount(); i++)
      all.putBits((bits_.bytes()[i / 8] >> (7 - i % 8)) & 1, 1);
    std::vector<uint8_t> bytes = all.bytes();
    uint8_t check = 0;
    for (size_t i = 1; i < bytes.size(); i++) check ^= bytes[i];
    bytes[0] = check;
    return bytes;
  }

 private:
  // Only these opcodes carry a mode bit. The list must agree with the decoder, because one bit too
  // many or too few shifts the rest of the program. Use opb only with opcodes listed here.
  static bool hasByteMode(VmOpcode opcode) {
    switch (opcode) {
      case VmMov:
      case VmCmp:
      case VmAdd:
      case VmSub:
      case VmInc:
      case VmDec:
      case VmXor:
      case VmAnd:
      case VmOr:
      case VmTest:
      case VmNot:
      case VmShl:
      case VmShr:
      case VmSar:
      case VmNeg:
      case VmXchg:
      case VmMul:
      case VmDiv:
      case VmAdc:
      case VmSbb: return true;
      default: return false;
    }
  }

  void emit(VmOpcode opcode, bool byteMode, AsmOperand a, AsmOperand b) {
    // The first bit tells the lengths apart. Opcodes 0 to 7 take four bits starting with 0; from 8
    // on, adding 24 gives six bits starting with 1, so 8 becomes 100000.
    if (opcode < 8)
      bits_.putBits(opcode, 4);
    else
      bits_.putBits(opcode + 24u, 6);
    if (hasByteMode(opcode)) bits_.putBits(byteMode ? 1 : 0, 1);
    putOperand(a, byteMode);
    putOperand(b, byteMode);
    count_++;
  }

  // The prefixes are 1 for a register, 00 for an immediate, 010 for memory at a register, 0110 for
  // register plus base and 0111 for an absolute address. A byte immediate is eight plain bits, not
  // a number in the variable format.
  void putOperand(const AsmOperand& o, bool byteMode) {
    switch (o.kind) {
      case AsmOperand::None: break;
      case AsmOperand::Reg: bits_.putBits(8 | o.reg, 4); break;
      case AsmOperand::Imm:
        bits_.putBits(0, 2);
        if (byteMode)
          bits_.putBits(o.value & 0xFF, 8);
        else
          bits_.putNumber(o.value);
        break;
      case AsmOperand::Mem:
        bits_.putBits(2, 3);
        bits_.putBits(o.reg, 3);
        break;
      case AsmOperand::MemBase:
        bits_.putBits(6, 4);
        bits_.putBits(o.reg, 3);
        bits_.putNumber(o.value);
        break;
      case AsmOperand::MemAbs:
        bits_.putBits(7, 4);
        bits_.putNumber(o.value);
        break;
    }
  }

  FilterBitWriter bits_;
  std::vector<uint8_t> static_;
  uint32_t count_ = 0;
};
