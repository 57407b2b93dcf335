// The carry-less-multiplication CRC path, internal to the crypto layer.
#pragma once

#include <cstddef>
#include <cstdint>

// Requires size >= 64 and a multiple of 16; returns the updated register (no complement).
uint32_t crcUpdateClmul(uint32_t crc, const uint8_t* data, size_t size);
// Tests and benchmarks: force the table path even where the instructions exist.
void crcForceTablePath(bool force);
