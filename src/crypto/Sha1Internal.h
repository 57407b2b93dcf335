// The hardware SHA-1 path, internal to the crypto layer.
#pragma once

#include <cstdint>

void sha1TransformHardware(uint32_t state[5], uint8_t block[64], bool keepInput);
// Tests and benchmarks: force the portable transform even where the instructions exist.
void sha1ForcePortable(bool force);
