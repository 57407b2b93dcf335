// The forward transforms of the standard filters: each turns data into the bytes that the
// decoder's built-in filter of the same type turns back into the data. Each one walks the
// block exactly as its inverse does, so that both sides see the same positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// x86 call (E8) or call-and-jump (E8/E9) in place: relative displacements become absolute
// addresses, so that repeated calls of one routine become repeated byte strings. fileOffset
// is the position of data[0] in the file. Blocks outside 4 .. 0x3BFFF bytes stay as they are.
void x86Forward(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo);
// The decoder's inverse, for round trips in tests and checks.
void x86Inverse(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo);

// Delta over `channels` interleaved byte channels: out holds each channel's differences in
// turn (channel 0 first), as the decoder reads them.
void deltaForward(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// Audio: per channel, an adaptive linear prediction of the next byte from the last three
// deltas; out holds the prediction errors, channel by channel.
void audioForward(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// RGB image of `stride` bytes per row (a multiple of 3, at least 3): green is subtracted from
// red and blue (posR names the first of them, 0..2), then each channel is predicted from its
// left, upper and upper-left neighbours. False for a stride the decoder cannot mirror.
bool rgbForward(const uint8_t* in, uint32_t size, uint32_t stride, uint32_t posR, uint8_t* out);

// Case restore: an upper-case letter X becomes 2, x; a byte 2 becomes 2, 2. Returns the
// transformed bytes (appended to out).
void caseForward(const uint8_t* in, size_t size, std::vector<uint8_t>& out);
