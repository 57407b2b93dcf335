// Process-wide AES lookup tables, built at run time from GF(2^8) arithmetic (nothing is stored
// in the program). Internal to the crypto layer.
#pragma once

#include <cstdint>

struct AesTables {
  uint8_t sbox[256];  // entry 0 is 0x63 once built, 0 before
  uint8_t invSbox[256];
  uint32_t te[4][256];  // S-box output times the MixColumns column (2,1,1,3), rotated per table
  uint32_t td[4][256];  // inverse S-box output times (0E,09,0D,0B), rotated per table
  uint32_t tk[4][256];  // plain byte times (0E,09,0D,0B): InvMixColumns of round-key bytes
  uint8_t rcon[10];
};

// Builds the tables when they are still unbuilt and returns them.
const AesTables& aesTables();

// Hardware path (AesNi.cpp). Keys are the expanded round keys as 176 bytes, for decryption in
// the equivalent-inverse-cipher order (last round first, rounds 1..9 InvMixColumns-converted).
void aesNiDecryptCbc(const uint8_t* keys, uint8_t chain[16], const uint8_t* input, int64_t blocks,
                     uint8_t* output);
void aesNiEncryptCbc(const uint8_t* keys, uint8_t chain[16], const uint8_t* input, int64_t blocks,
                     uint8_t* output);
