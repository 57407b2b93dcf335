/*
 * Gives all callers the same state object and wipes its password buffers in full.
 */
#include "frontend/RunState.h"

#include "crypto/SecureWipe.h"

namespace {
RunState gRunState;
}

RunState& runState() { return gRunState; }

void wipePasswords(RunState& state) {
  secureWipe(state.PasswordBuffer, kPasswordCapacity);
  secureWipe(state.PasswordSwitch, kPasswordCapacity);
}
