// AES-128 (FIPS-197) in CBC mode.
//
// How callers use it: one AesCipher per CBC stream owner (the archive for encrypted headers,
// the data pipe for file data, the packer's writers). Key it with setKey (normally through
// setPasswordKey in PasswordKey.h), then call decryptCbc / encryptCbc any number of times: the
// calls together form one CBC stream, the chaining block carried from one call to the next.
// Input and output may be the same buffer. Lengths are processed in whole 16-byte blocks; the
// data reader passes lengths rounded up to 16, and the packer pads with encryptCbcPadded.
//
// The cipher uses AES-NI instructions when the processor has them (checked at run time) and
// lookup tables built at run time otherwise; both give the same bytes. The destructor wipes
// the round keys and the chaining block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AesBlockSize = 16;

class AesCipher {
 public:
  AesCipher();
  ~AesCipher();
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // decrypt = true for decryption (the reader), false for encryption (the packer). Copies iv
  // into the chaining block and expands the 16-byte key.
  void setKey(bool decrypt, const uint8_t key[16], const uint8_t iv[16]);

  // Decrypts length / 16 whole blocks (a trailing partial block is left alone) and returns the
  // number of bytes processed. A null input or a length <= 0 does nothing and returns 0.
  int64_t decryptCbc(const uint8_t* input, int64_t length, uint8_t* output);
  // The same for encryption (the cipher must have been keyed with decrypt = false).
  int64_t encryptCbc(const uint8_t* input, int64_t length, uint8_t* output);
  // Encrypts length bytes, zero-padding the last block: output needs room for
  // paddedSize(length) bytes (it may be input, if input has that room). Returns the padded size.
  int64_t encryptCbcPadded(const uint8_t* input, int64_t length, uint8_t* output);
  static int64_t paddedSize(int64_t length) { return (length + 15) & ~int64_t(15); }

  bool decrypting() const { return mode == 1; }
  // The current CBC vector: the IV after setKey, then the last ciphertext block processed.
  const uint8_t* chainingBlock() const { return chain; }

 private:
  int mode = 0;  // 1 = decryption, 2 = encryption, 0 = not keyed
  uint8_t chain[16];
  // Round keys as 44 words; for decryption in the equivalent-inverse-cipher form (rounds 1..9
  // with InvMixColumns applied) and stored from the last round to the first.
  uint32_t roundKeys[44];
  uint8_t roundKeyBytes[176];  // the same keys as bytes, for the AES-NI path (unaligned loads)
  bool useHardware = false;
};

// Tests and benchmarks: force the table path even where AES-NI exists (affects ciphers keyed
// after the call).
void aesForceTablePath(bool force);
