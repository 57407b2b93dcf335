// SHA-1 with the input-keeping switch the key derivation of older archives depends on.
//
// How callers use it: sha1Init, any number of sha1Update calls, one sha1Final. The digest comes
// out as five 32-bit words (H0..H4), not as bytes; take bytes from them as the caller's format
// needs. A context may be copied at any time and the copy finished on its own (the key
// derivation takes intermediate digests that way).
//
// keepInput = true: the hash never writes to the caller's data (standard SHA-1 behaviour).
// keepInput = false: a 64-byte block that sha1Update takes straight from the caller's buffer
// (rather than through the context buffer) is left holding the last sixteen words of its
// message schedule, W[64]..W[79], each as a little-endian 32-bit integer. Version-29 keys are
// derived that way and only reproduce with exactly this effect. The digest itself is standard
// in both modes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
  uint32_t state[5];   // H0..H4
  uint32_t count[2];   // message length in bits, low word first
  uint8_t buffer[64];  // the partly filled current block
};

void sha1Init(Sha1Context* context);
// With keepInput false data may be written to (see above), hence the non-const pointer.
void sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool keepInput);
// Read-only input: always keeps the input.
void sha1Update(Sha1Context* context, const uint8_t* data, size_t length);
// Pads, writes H0..H4 to digest and clears the context.
void sha1Final(Sha1Context* context, uint32_t digest[5], bool keepInput);
// One compression step over a 64-byte block (the block is rewritten when keepInput is false).
void sha1Transform(uint32_t state[5], uint8_t block[64], bool keepInput);
