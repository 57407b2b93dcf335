#include "frontend/RunState.h"

namespace {
RunState gRunState;
}

RunState& runState() { return gRunState; }

void wipePasswords(RunState& state) {
  // volatile stores so the compiler cannot drop the wipe of memory that is not read again
  volatile char* a = state.PasswordBuffer;
  volatile char* b = state.PasswordSwitch;
  for (size_t i = 0; i < kPasswordCapacity; ++i) {
    a[i] = 0;
    b[i] = 0;
  }
}
