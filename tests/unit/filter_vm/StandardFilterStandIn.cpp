// Temporary: the built-in transforms are not in the decoder library yet.
#include "unpack/FilterVm.h"

void runStandardFilter(uint32_t, uint8_t*, const uint32_t*) {}
