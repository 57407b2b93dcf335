// Prepares and runs arbitrary programs on arbitrary memory: whatever the bytes, preparation
// and interpretation must stay inside the machine and end within the budget.
//
// Input: one control byte (bit 0: repair the check byte so that the code is decoded rather
// than rejected; bit 1: run the standard filter numbered by bits 2..4 instead, on hostile
// registers), 28 bytes of initial registers, then the program, which also fills the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/FilterVm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 30) return 0;
  static FilterVm* vm = [] {
    FilterVm* v = new FilterVm;
    v->ensureMemory();
    // Loops are expected; spend the time on variety instead of on the full budget.
    v->setStepBudget(200000);
    return v;
  }();

  uint32_t regs[7];
  std::memcpy(regs, data + 1, sizeof regs);
  std::vector<uint8_t> code(data + 29, data + size);
  if (data[0] & 1) {
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
  }
  size_t block = code.size() < kVmBlockLimit ? code.size() : kVmBlockLimit;
  std::memcpy(vm->memory(), code.data(), block);

  VmProgram program;
  vm->prepareProgram(code.data(), uint32_t(code.size()), program);
  if (data[0] & 2) {
    VmInstruction standard;
    standard.opcode = VmStandard;
    standard.op1.kind = VmImmediate;
    standard.op1.value = (data[0] >> 2) & 7;
    program.instructions.assign(1, standard);
    program.instructions.push_back(VmInstruction());
  }
  std::vector<uint8_t> global(64 + (data[0] >> 5) * 100, 0xEE);
  std::memcpy(global.data(), regs, sizeof regs);
  for (int pass = 0; pass < 2; pass++)
    vm->runProgram(regs, global.data(), global.size(), program.staticData.data(),
                   program.staticData.size(), program.instructions);
  return 0;
}
