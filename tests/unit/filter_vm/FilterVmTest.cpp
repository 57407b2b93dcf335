// The filter VM: number format, program preparation, instruction semantics and flags, memory
// and stack masking, and the step budget.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VmAssembler.h"
#include "pack/FilterBitWriter.h"
#include "unpack/FilterVm.h"

namespace {

// Bit reader over a byte vector, padded so that peeks past the end read zeros.
struct VecReader {
  // The eight zero bytes added at the end keep a three-byte peek inside the vector even when the
  // last bits of the field have been consumed.
  std::vector<uint8_t> bytes;
  int32_t bytePos = 0;
  int32_t bitPos = 0;
  explicit VecReader(std::vector<uint8_t> b) : bytes(std::move(b)) {
    bytes.resize(bytes.size() + 8);
  }
  // Three bytes are enough for any start within a byte: at most 7 skipped bits plus 16 wanted ones
  // make 23 of the 24 loaded. With bitPos 3 the shift by 5 drops the bits behind the window, and
  // the mask drops the 3 already used.
  uint32_t peek16() const {
    const uint8_t* p = bytes.data() + bytePos;
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) >> (8 - bitPos)) & 0xFFFF;
  }
  // Whole bytes are carried from bitPos into bytePos, so bitPos stays in 0..7 as peek16 needs.
  // From bit 6, skipping 10 gives 16: two bytes on, bit 0.
  void skip(uint32_t n) {
    bitPos += int32_t(n);
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  int32_t bitsUsed() const { return bytePos * 8 + bitPos; }
};

// The first two bits select the form: 00 has 4 value bits, 01 has 8, 10 has 16 and 11 has 32. In
// the 01 form a zero upper nibble means that 8 more bits follow and the value is 0xFFFFFF00 plus
// those bits. Checking the bits used matters as much as the value, since a wrong width would shift
// everything decoded after it.
TEST(FilterVmNumber, DecodesEveryFormWithItsWidth) {
  struct Case {
    uint32_t bits, width;  // the encoded field, left to right
    uint32_t value;
    int32_t used;
  } cases[] = {
      {0b00'1010, 6, 10, 6},
      {0b01'0011'0101, 10, 0x35, 10},
      {0b01'0000'10101010, 14, 0xFFFFFFAA, 14},  // 01 0000 xxxxxxxx
      {0b01'0000'00000000, 14, 0xFFFFFF00, 14},
      {(0b10u << 16) | 0xBEEF, 18, 0xBEEF, 18},
  };
  for (const Case& c : cases) {
    FilterBitWriter w;
    w.putBits(c.bits, c.width);
    VecReader r(w.bytes());
    EXPECT_EQ(readNumber(r), c.value) << c.bits;
    EXPECT_EQ(r.bitsUsed(), c.used);
  }
  // The widest form takes 34 bits, more than the uint32_t field of a case holds, so it is written
  // here in three pieces.
  FilterBitWriter w;
  w.putBits(3, 2);
  w.putBits(0x1234, 16);
  w.putBits(0x5678, 16);
  VecReader r(w.bytes());
  EXPECT_EQ(readNumber(r), 0x12345678u);
  EXPECT_EQ(r.bitsUsed(), 34);
}

// The values sit on both sides of each change of width. 15 fits 4 bits and 16 needs the 10-bit
// form; 255 still fits that one and 256 goes to 18 bits. 0xFFFFFF00 is the lowest value the short
// negative form reaches, so 0xFFFFFEFF costs the full 34.
TEST(FilterVmNumber, WriterRoundTripsAndPicksTheShortForm) {
  const struct {
    uint32_t value;
    size_t bits;
  } cases[] = {{0, 6},       {15, 6},       {16, 10},         {255, 10},        {256, 18},
               {0xFFFF, 18}, {0x10000, 34}, {0xFFFFFF00, 14}, {0xFFFFFFFF, 14}, {0xFFFFFEFF, 34}};
  for (const auto& c : cases) {
    FilterBitWriter w;
    w.putNumber(c.value);
    EXPECT_EQ(w.bitCount(), c.bits) << c.value;
    VecReader r(w.bytes());
    EXPECT_EQ(readNumber(r), c.value);
  }
}

// Holds one machine and one prepared program per test. The program outlives the run, so a test can
// inspect what a run did to it or start it again with runPrepared.
class FilterVmTest : public ::testing::Test {
 protected:
  // Memory has to exist before a test body fills vm.memory() ahead of its run.
  void SetUp() override { vm.ensureMemory(); }

  // Prepares and runs; registers R0..R6 from regs.
  bool run(const VmAssembler& a, std::vector<uint32_t> regs = {}) {
    vm.prepareProgram(a.program().data(), uint32_t(a.program().size()), program);
    return runPrepared(regs);
  }
  // Registers not given start at 0 and values past the seventh are ignored. The run gets 64 zero
  // bytes of global data, which fixes where static data lands: at kVmGlobalAddress + 64.
  bool runPrepared(std::vector<uint32_t> regs = {}) {
    uint32_t init[7] = {};
    for (size_t i = 0; i < regs.size() && i < 7; i++) init[i] = regs[i];
    std::vector<uint8_t> global(64, 0);
    return vm.runProgram(init, global.data(), global.size(), program.staticData.data(),
                         program.staticData.size(), program.instructions);
  }
  uint32_t r(int i) const { return vm.registers()[i]; }

  FilterVm vm;
  VmProgram program;
};

TEST_F(FilterVmTest, CheckByteDecidesWhetherCodeIsDecoded) {
  VmAssembler a;
  a.op(VmMov, R(0), I(7));
  // The code is kept in a vector of its own so that one bit of the check byte can be flipped below
  // while the rest stays identical.
  std::vector<uint8_t> code = a.program();
  vm.prepareProgram(code.data(), uint32_t(code.size()), program);
  EXPECT_GE(program.instructions.size(), 2u);
  EXPECT_EQ(program.instructions[0].opcode, VmMov);
  EXPECT_EQ(program.instructions.back().opcode, VmRet);

  code[0] ^= 1;  // wrong check byte: a bare return, the block stays as it is
  vm.prepareProgram(code.data(), uint32_t(code.size()), program);
  ASSERT_EQ(program.instructions.size(), 1u);
  EXPECT_EQ(program.instructions[0].opcode, VmRet);

  const uint8_t zero = 0;  // one byte 00: valid, only the final return
  vm.prepareProgram(&zero, 1, program);
  ASSERT_EQ(program.instructions.size(), 1u);
  EXPECT_EQ(program.instructions[0].opcode, VmRet);
  vm.prepareProgram(&zero, 0, program);
  EXPECT_EQ(program.instructions.size(), 1u);
}

TEST_F(FilterVmTest, StaticDataIsReadAndPlacedBehindGlobalData) {
  VmAssembler a;
  a.setStaticData({0x11, 0x22, 0x33});
  // The three bytes are read back as one little-endian word, so 11 22 33 becomes 0x332211. The
  // fourth byte is not part of the static data, hence the mask in the check.
  a.op(VmMov, R(0), A(kVmGlobalAddress + 64));
  ASSERT_TRUE(run(a));
  EXPECT_EQ(program.staticData, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(r(0) & 0xFFFFFF, 0x332211u);
}

// Small encoded values are relative to the index of the jump, which is 5 here. 3 is added as it is
// and gives 8; 20 loses 8 first, 5 + 12 = 17; 10 loses 16, 5 - 6 = -1, stored as 0xFFFFFFFF; 140
// loses 264. 300 is absolute: 300 - 256 = 44, whatever the index of the jump.
TEST_F(FilterVmTest, JumpTargetsFollowTheRelativeEncoding) {
  const struct {
    uint32_t encoded, target;
  } cases[] = {{3, 8}, {20, 17}, {10, 0xFFFFFFFF}, {300, 44}, {140, uint32_t(5 + 140 - 264)}};
  for (const auto& c : cases) {
    VmAssembler a;
    for (int i = 0; i < 5; i++) a.op(VmPrint);
    a.rawJump(VmJmp, c.encoded);
    std::vector<uint8_t> code = a.program();
    vm.prepareProgram(code.data(), uint32_t(code.size()), program);
    ASSERT_GT(program.instructions.size(), 5u);
    EXPECT_EQ(program.instructions[5].op1.value, c.target) << c.encoded;
  }
  VmAssembler a;  // a taken jump past the list ends the program successfully
  a.op(VmMov, R(0), I(1));
  a.rawJump(VmJmp, 10);  // index 1 - 6 wraps to a huge target
  a.op(VmMov, R(0), I(2));
  EXPECT_TRUE(run(a));
  // R0 would be 2 had execution fallen through to the last mov.
  EXPECT_EQ(r(0), 1u);
}

// One instruction (or a short sequence) per case: what it leaves in R0 and in the flags.
TEST_F(FilterVmTest, ArithmeticAndFlags) {
  const uint32_t C = FilterVm::FlagCarry, Z = FilterVm::FlagZero, S = FilterVm::FlagSign;
  // Flags are compared as a whole, so an extra flag fails too. Byte add and sub take the sign from
  // bit 7, but "or byte" gives 0x81 without a sign because it looks at bit 31. "shl byte" stores 0
  // without the zero flag, since 0x80 << 1 is 0x100 before the cut to a byte. Shift counts use
  // their low five bits, so 32 acts as 0.
  struct Case {
    const char* name;
    VmOpcode opcode;
    bool byteMode;
    uint32_t x, y;
    uint32_t result, flags;
  } cases[] = {
      {"add byte wraps", VmAdd, true, 0xFF, 1, 0, C | Z},
      {"add byte sign", VmAdd, true, 0x7F, 1, 0x80, S},
      {"add carry", VmAdd, false, 0xFFFFFFFF, 2, 1, C},
      {"add sign", VmAdd, false, 0x7FFFFFFF, 1, 0x80000000, S},
      {"sub borrow", VmSub, false, 1, 2, 0xFFFFFFFF, C | S},
      {"sub zero", VmSub, false, 5, 5, 0, Z},
      {"sub byte below", VmSub, true, 1, 2, 0xFF, C | S},
      {"cmp byte below", VmCmp, true, 1, 2, 1, C | S},
      {"cmp equal", VmCmp, false, 9, 9, 9, Z},
      {"xor zero", VmXor, false, 0xF0, 0xF0, 0, Z},
      {"and sign", VmAnd, false, 0x80000001, 0x80000000, 0x80000000, S},
      {"or byte", VmOr, true, 0x80, 0x01, 0x81, 0},
      {"test", VmTest, false, 6, 1, 6, Z},
      {"shl carry", VmShl, false, 0xC0000000, 1, 0x80000000, C | S},
      {"shl by 0 takes carry from 31", VmShl, false, 1, 0, 1, C},
      {"shr carry", VmShr, false, 3, 1, 1, C},
      {"shr by 32 is by 0", VmShr, false, 5, 32, 5, 0},
      {"sar keeps sign", VmSar, false, 0x80000000, 4, 0xF8000000, S},
      {"shl byte flags from 32 bits", VmShl, true, 0x80, 1, 0, 0},
      {"mul", VmMul, false, 0x10001, 0x10001, 0x20001, 0},
      {"div", VmDiv, false, 100, 7, 14, 0},
      {"div by zero", VmDiv, false, 100, 0, 100, 0},
      {"adc no carry in", VmAdc, false, 1, 1, 2, 0},
      {"sbb no carry in", VmSbb, false, 1, 2, 0xFFFFFFFF, C | S},
      {"mov byte keeps upper", VmMov, true, 0x11223344, 0xAB, 0x112233AB, 0},
      {"movzx", VmMovzx, false, 0, 0x1F0, 0xF0, 0},
      {"movsx", VmMovsx, false, 0, 0x80, 0xFFFFFF80, 0},
  };
  // All cases share one machine. "sbb" leaves carry and sign behind, yet the mov case after it
  // expects no flags, so a run has to start with cleared flags; the "no carry in" cases depend on
  // that as well.
  for (const Case& c : cases) {
    VmAssembler a;
    a.op(VmMov, R(0), I(c.x));
    a.op(VmMov, R(1), I(c.y));
    if (c.byteMode)
      a.opb(c.opcode, R(0), R(1));
    else
      a.op(c.opcode, R(0), R(1));
    ASSERT_TRUE(run(a)) << c.name;
    EXPECT_EQ(r(0), c.result) << c.name;
    EXPECT_EQ(vm.flags(), c.flags) << c.name;
  }
}

TEST_F(FilterVmTest, UnaryOperationsAndCarryChains) {
  const uint32_t C = FilterVm::FlagCarry, Z = FilterVm::FlagZero, S = FilterVm::FlagSign;
  // inc and dec do not report a carry: the byte 0xFF wraps to 0 with only the zero flag, and 0
  // goes to 0xFF with only the sign. neg does set carry, except for 0. not leaves the flags alone,
  // even for a result with bit 31 set.
  struct Case {
    const char* name;
    VmOpcode opcode;
    bool byteMode;
    uint32_t x, result, flags;
  } cases[] = {
      {"dec byte of 0", VmDec, true, 0, 0xFF, S},
      {"dec to zero", VmDec, false, 1, 0, Z},
      {"inc byte wraps", VmInc, true, 0xFF, 0, Z},
      {"inc sign", VmInc, false, 0x7FFFFFFF, 0x80000000, S},
      {"neg", VmNeg, false, 1, 0xFFFFFFFF, C | S},
      {"neg zero", VmNeg, false, 0, 0, Z},
      {"not", VmNot, false, 0x0F0F0F0F, 0xF0F0F0F0, 0},
  };
  for (const Case& c : cases) {
    VmAssembler a;
    a.op(VmMov, R(0), I(c.x));
    if (c.byteMode)
      a.opb(c.opcode, R(0));
    else
      a.op(c.opcode, R(0));
    ASSERT_TRUE(run(a)) << c.name;
    EXPECT_EQ(r(0), c.result) << c.name;
    EXPECT_EQ(vm.flags(), c.flags) << c.name;
  }

  VmAssembler a;  // carry in: 0xFFFFFFFF + 1 sets carry, adc then adds it
  a.op(VmMov, R(0), I(0xFFFFFFFF));
  a.op(VmAdd, R(0), I(1));
  a.op(VmMov, R(1), I(5));
  a.op(VmAdc, R(1), I(0xFFFFFFFF));  // 5 + ~0 + 1 = 5: equal with carry in sets carry
  // Adding 0 + 0 + carry turns the carry out of the previous adc into a number that can be
  // checked. The chain works only because mov leaves the flags as they are.
  a.op(VmMov, R(2), I(0));
  a.op(VmAdc, R(2), I(0));
  ASSERT_TRUE(run(a));
  EXPECT_EQ(r(1), 5u);
  EXPECT_EQ(r(2), 1u);
}

TEST_F(FilterVmTest, StackInstructionsAndSubroutines) {
  VmAssembler a;
  a.op(VmMov, R(0), I(10));
  a.op(VmMov, R(5), I(55));
  a.op(VmPusha);
  a.op(VmMov, R(0), I(0));
  a.op(VmMov, R(5), I(0));
  a.op(VmMov, R(7), I(0x1234));
  a.op(VmMov, R(7), R(7));
  // popa reads the frame at the stack pointer pusha left: restore it first
  a.op(VmMov, R(7), I(kVmMemorySize - 32));
  a.op(VmPopa);
  // R7 is copied before the following pushes and pops move it, so R1 shows what popa itself
  // restored.
  a.op(VmMov, R(1), R(7));
  a.op(VmPush, I(0xCAFE));
  a.op(VmPop, R(2));
  // Comparing a register with itself leaves just the zero flag, which pushf and pop then carry
  // into R3.
  a.op(VmCmp, R(2), R(2));
  a.op(VmPushf);
  a.op(VmPop, R(3));
  // Layout from here: +0 call, +1 mov R6, +2 jump to the end, +3 and +4 the subroutine, +5 the
  // final ret. The call goes to +3, its ret comes back to +1, and the jump at +2 keeps the
  // subroutine from running twice. Inserting an instruction means recounting these offsets.
  uint32_t call = a.here();
  a.jump(VmCall, call + 3);
  a.op(VmMov, R(6), I(66));  // reached after the return
  a.jump(VmJmp, call + 5);
  a.op(VmMov, R(4), I(44));  // the subroutine
  a.op(VmRet);
  a.op(VmRet);  // R7 is back at the top: ends the program
  ASSERT_TRUE(run(a));
  EXPECT_EQ(r(0), 10u);
  EXPECT_EQ(r(5), 55u);
  EXPECT_EQ(r(1), kVmMemorySize);  // popa restored R7 too
  EXPECT_EQ(r(2), 0xCAFEu);
  EXPECT_EQ(r(3), FilterVm::FlagZero);
  EXPECT_EQ(r(4), 44u);
  EXPECT_EQ(r(6), 66u);
  EXPECT_EQ(r(7), kVmMemorySize);
}

TEST_F(FilterVmTest, ConditionalJumps) {
  // Each case: set flags with cmp x, y; the jump skips "mov R0, 1" when taken.
  struct Case {
    VmOpcode jump;
    uint32_t x, y;
    bool taken;
  } cases[] = {
      {VmJz, 1, 1, true},   {VmJz, 1, 2, false}, {VmJnz, 1, 2, true}, {VmJs, 1, 2, true},
      {VmJns, 1, 2, false}, {VmJb, 1, 2, true},  {VmJae, 2, 1, true}, {VmJbe, 2, 2, true},
      {VmJbe, 3, 2, false}, {VmJa, 3, 2, true},  {VmJa, 2, 2, false},
  };
  for (const Case& c : cases) {
    VmAssembler a;
    a.op(VmMov, R(1), I(c.x));
    a.op(VmCmp, R(1), I(c.y));
    // Index 4 is the mov to R2, one past the mov to R0. Both paths meet there, so R2 must be 2
    // whether or not the jump is taken.
    a.jump(c.jump, 4);
    a.op(VmMov, R(0), I(1));
    a.op(VmMov, R(2), I(2));
    ASSERT_TRUE(run(a));
    EXPECT_EQ(r(0), c.taken ? 0u : 1u) << c.jump << " " << c.x << " " << c.y;
    EXPECT_EQ(r(2), 2u);
  }
}

TEST_F(FilterVmTest, MemoryOperandsWrapInsideTheMachine) {
  VmAssembler a;
  a.op(VmMov, R(1), I(0xFFFFFFFF));
  a.op(VmMov, M(1, 0x40001), I(0xA1B2C3D4));  // (~0 + 0x40001) & 0x3FFFF = 0
  // Masked with 0x3FFFF this is the last byte, which receives the low byte 0x04. The other three
  // go behind it and not to address 0, so the word written there just before must still read
  // 0xA1B2C3D4.
  a.op(VmMov, A(0x7FFFFFFF), I(0x01020304));  // the last address: the tail takes the rest
  a.op(VmMov, R(2), I(0x3FFFC));
  a.op(VmMov, R(3), M(2));
  // Base 1 plus R2 gives 0x3FFFD, and byte mode stores 0x99 in that one place.
  a.opb(VmMov, M(2, 1), I(0x99));
  ASSERT_TRUE(run(a));
  EXPECT_EQ(vm.readWord(0), 0xA1B2C3D4u);
  EXPECT_EQ(vm.memory()[0x3FFFF], 0x04);
  EXPECT_EQ(vm.memory()[0x3FFFD], 0x99);

  VmAssembler b;
  // Pushing at 2 takes R7 to 2 - 4 = 0xFFFFFFFE. The register keeps the wrapped value; only the
  // address is masked, to 0x3FFFE.
  b.op(VmMov, R(7), I(2));
  b.op(VmPush, I(0x77665544));
  ASSERT_TRUE(run(b));
  EXPECT_EQ(r(7), 0xFFFFFFFEu);
  EXPECT_EQ(vm.readWord(0x3FFFE), 0x77665544u);
}

TEST_F(FilterVmTest, EndlessLoopFailsAndDisablesTheProgram) {
  VmAssembler a;
  a.op(VmInc, R(0));
  a.jump(VmJmp, 0);
  EXPECT_FALSE(run(a));
  // Two steps per loop: the budget bounds the count of executed instructions.
  EXPECT_NEAR(double(r(0)), kVmStepBudget / 2.0, 2.0);
  // The failed run changes the prepared list itself, which is why the program has to be handed
  // over as something the machine may write to.
  EXPECT_EQ(program.instructions[0].opcode, VmRet);
  EXPECT_TRUE(runPrepared({123}));  // later runs end at once
  EXPECT_EQ(r(0), 123u);

  VmAssembler self;  // a jump to itself, the tightest loop
  self.jump(VmJmp, 0);
  // Each pass is a single instruction here, so the budget must also count jumps and not just the
  // work between them.
  EXPECT_FALSE(run(self));
}

TEST_F(FilterVmTest, RetWithEmptyStackEndsAndRegistersAreLoaded) {
  VmAssembler a;
  a.op(VmRet);
  // Must not be reached: R0 still holding 1 shows that the ret ended the run.
  a.op(VmMov, R(0), I(9));
  ASSERT_TRUE(run(a, {1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r(0), 1u);
  EXPECT_EQ(r(6), 7u);
  EXPECT_EQ(r(7), kVmMemorySize);
  EXPECT_EQ(vm.flags(), 0u);
}

// The kind of program a packer would send for a transform without a built-in filter: XOR the
// block (R4 bytes at address 0) with the low byte of R0 and report it in place.
VmAssembler xorBlockProgram() {
  VmAssembler a;
  a.op(VmMov, R(1), I(0));
  // The loop tests before it works, so a block length of 0 changes nothing. The indexes are 1 cmp,
  // 2 jae, 3 xor, 4 inc, 5 jmp, and the exit target 2 + 4 = 6 is the first mov after them. Adding
  // an instruction to the loop means raising that 4.
  uint32_t loop = a.here();
  a.op(VmCmp, R(1), R(4));
  uint32_t exitJump = a.here();
  a.jump(VmJae, exitJump + 4);
  a.opb(VmXor, M(1), R(0));
  a.op(VmInc, R(1));
  a.jump(VmJmp, loop);
  a.op(VmMov, A(kVmGlobalAddress + kVmGlobalBlockLength), R(4));
  a.op(VmMov, A(kVmGlobalAddress + kVmGlobalBlockPos), I(0));
  return a;
}

TEST_F(FilterVmTest, XorProgramTransformsTheBlock) {
  const char text[] = "filter me, please";
  std::memcpy(vm.memory(), text, sizeof text);
  // R0 is the XOR key and R4 the length, 17, without the terminating zero. That zero at index 17
  // would turn into 0x20 if the loop went one byte too far.
  ASSERT_TRUE(run(xorBlockProgram(), {0x20, 0, 0, 0x3C000, sizeof text - 1}));
  for (size_t i = 0; i + 1 < sizeof text; i++) EXPECT_EQ(vm.memory()[i], uint8_t(text[i] ^ 0x20));
  EXPECT_EQ(vm.memory()[sizeof text - 1], 0);
  EXPECT_EQ(vm.readWord(kVmGlobalAddress + kVmGlobalBlockLength), sizeof text - 1);
}

TEST_F(FilterVmTest, GlobalDataIsLoadedAndCut) {
  std::vector<uint8_t> global(kVmGlobalAreaSize + 100, 0x5A);
  std::vector<uint8_t> stat(16, 0xA5);
  // These marker bytes lie directly behind the global area, so anything loaded past its end would
  // overwrite them.
  std::memset(vm.memory() + kVmGlobalAddress + kVmGlobalAreaSize, 0x33, 16);
  VmAssembler a;
  uint32_t init[7] = {};
  std::vector<uint8_t> code = a.program();
  vm.prepareProgram(code.data(), uint32_t(code.size()), program);
  // runProgram is called directly because runPrepared passes a fixed 64 bytes of global data. Here
  // 100 bytes too many are offered, and since they fill the area up, the 16 static bytes find no
  // room: its last byte is 0x5A and not 0xA5.
  ASSERT_TRUE(vm.runProgram(init, global.data(), global.size(), stat.data(), stat.size(),
                            program.instructions));
  EXPECT_EQ(vm.memory()[kVmGlobalAddress + kVmGlobalAreaSize - 1], 0x5A);
  // Nothing spills past the 8 KiB: neither global data nor static data.
  EXPECT_EQ(vm.memory()[kVmGlobalAddress + kVmGlobalAreaSize], 0x33);
}

}  // namespace
