// Key derivation: password + optional 8-byte salt -> AES-128 key and IV, with a cache.
//
// How callers use it:
//   - Reader: setPasswordKey(&cipher, password, hasSalt ? salt : nullptr,
//                            version >= 36, version < 29, false);
//     then cipher.decryptCbc(...). version is the item's unpack version, or for encrypted
//     headers the main header's encryption version.
//   - Packer: generateSalt(salt) for every item (a fresh salt from the system's random source),
//     then setPasswordKey(&cipher, password, salt, true, false, true) and
//     cipher.encryptCbcPadded(...).
// A derivation costs 262144 SHA-1 passes; the last four results (password, salt, variant) are
// cached and reused. The variant flag must be exact: for passwords longer than 28 characters
// the two variants give different keys.
//
// Secrets: the password is never logged or stored outside the cache; every copy made here (the
// cache entries, the UTF-16 form, the hash input, hashing state) is wiped with secureWipe. Call
// wipePasswordKeyCache at shut-down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/SecureWipe.h"

class AesCipher;

constexpr size_t PasswordCapacity = 128;  // bytes, terminator included
// A password as the archive and the extraction keep it: ANSI text, wiped when its owner goes.
using PasswordText = SecretText<PasswordCapacity>;
constexpr size_t SaltSize = 8;

// Keys cipher from password (ANSI text, at most 127 bytes are used) and salt (8 bytes or null).
// Does nothing when the password is empty or oldCiphersOnly is true (items below version 29
// need a cipher this program does not have); the cipher then keeps its previous state.
void setPasswordKey(AesCipher* cipher, const char* password, const uint8_t* salt, bool variant,
                    bool oldCiphersOnly, bool forEncryption);

// The derivation itself, without the cache: the key and IV for password and salt.
void derivePasswordKey(const char* password, const uint8_t* salt, bool variant, uint8_t key[16],
                       uint8_t iv[16]);

// A fresh salt from the system's random source. False (salt zeroed) when the source failed;
// the packer must then refuse to encrypt rather than reuse a salt.
bool generateSalt(uint8_t salt[SaltSize]);

// Clears all four cache entries (the next-slot index restarts at 0).
void wipePasswordKeyCache();

// Introspection for tests: how many derivations have run since the process started.
uint64_t passwordKeyDerivationCount();
