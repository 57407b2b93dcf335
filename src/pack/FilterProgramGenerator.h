// Programs for the standard filters. A reader recognises a standard filter only by the length
// and CRC-32 of its program (and a valid check byte), so the packer must send a program with
// exactly that signature. We build our own: a body that returns at once if it were ever
// interpreted, and a few free bytes chosen so that the CRC and the check byte come out right.
// Both are affine over GF(2) in the bits of the program, so the free bits follow from a small
// linear system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/FilterVm.h"

// The program of a standard filter, generated once and kept; empty for StandardNone or an
// unknown type.
const std::vector<uint8_t>& standardFilterProgram(StandardFilterType type);

// Changes the bits of bytes[] at the positions listed in freeBytes so that the CRC-32 of all
// bytes becomes targetCrc and byte 0 equals the XOR of the others. freeBytes must include 0
// and at least four more positions. False when the system has no solution for those bytes.
bool solveProgramBytes(std::vector<uint8_t>& bytes, const std::vector<size_t>& freeBytes,
                       uint32_t targetCrc);
