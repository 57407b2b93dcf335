// Code lengths for the decoder's canonical Huffman tables: optimal lengths limited to 15 bits,
// and the canonical codes the decoder assigns to them (shorter first, then by symbol).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MaxCodeLength = 15;

// lengths[i] = 0 for symbols of frequency 0. A single used symbol gets length 1.
void buildCodeLengths(const uint32_t* freqs, size_t n, uint8_t* lengths,
                      int maxLength = MaxCodeLength);
// codes[i] for every symbol of nonzero length, right-aligned in lengths[i] bits.
void buildCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes);
