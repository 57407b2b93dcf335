// Password -> AES key and IV: 262144 SHA-1 passes over (UTF-16 password, salt, pass counter),
// with a four-entry cache of recent results.
#include "crypto/PasswordKey.h"

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/SecureWipe.h"
#include "crypto/Sha1.h"
#include "platform/Random.h"
#include "platform/Strings.h"

namespace {

constexpr uint32_t HashRounds = 0x40000;
// The UTF-16 form holds at most this many units (the conversion buffer of 128 units keeps one
// for the terminator and one spare).
constexpr size_t MaxPasswordUnits = 126;

struct PasswordKeyEntry {
  char password[PasswordCapacity];
  bool saltPresent;
  uint8_t salt[SaltSize];
  bool variant;
  uint8_t key[16];
  uint8_t iv[16];
};

struct PasswordKeyCache {
  PasswordKeyEntry entries[4];
  unsigned nextSlot;
};

// Zero-initialised: an empty entry has an empty password and never matches a real one.
PasswordKeyCache Cache;
uint64_t DerivationCount = 0;

// The password as the cache and the derivation see it: at most 127 bytes, terminated.
void copyPassword(char out[PasswordCapacity], const char* password) {
  size_t n = 0;
  while (n < PasswordCapacity - 1 && password[n] != 0) {
    out[n] = password[n];
    n++;
  }
  memset(out + n, 0, PasswordCapacity - n);
}

bool matches(const PasswordKeyEntry& e, const char* password, const uint8_t* salt, bool variant) {
  if (strcmp(e.password, password) != 0 || e.variant != variant) return false;
  if (salt == nullptr) return !e.saltPresent;
  return e.saltPresent && memcmp(e.salt, salt, SaltSize) == 0;
}

// UTF-16 units of the password, without terminator; returns the count.
size_t passwordUnits(const char* password, WideChar units[PasswordCapacity + 1]) {
  // One unit per byte at most, so this buffer always takes the whole text; the cut to 126
  // units below is then explicit instead of an empty result from an overflowing conversion.
  if (!ansiToWide(password, units, PasswordCapacity + 1)) units[0] = 0;
  size_t n = wideLength(units);
  if (n > MaxPasswordUnits) {
    n = MaxPasswordUnits;
    // Do not keep half a surrogate pair.
    if (units[n - 1] >= 0xD800 && units[n - 1] < 0xDC00) n--;
  }
  return n;
}

}  // namespace

void derivePasswordKey(const char* password, const uint8_t* salt, bool variant, uint8_t key[16],
                       uint8_t iv[16]) {
  char text[PasswordCapacity];
  copyPassword(text, password);
  WideChar units[PasswordCapacity + 1];
  size_t count = passwordUnits(text, units);

  // Hash input: the units low byte first, then the salt. 2 * 126 + 8 bytes at most.
  uint8_t input[2 * MaxPasswordUnits + SaltSize];
  size_t length = 0;
  for (size_t i = 0; i < count; i++) {
    input[length++] = uint8_t(units[i]);
    input[length++] = uint8_t(units[i] >> 8);
  }
  if (salt != nullptr) {
    memcpy(input + length, salt, SaltSize);
    length += SaltSize;
  }

  Sha1Context context;
  sha1Init(&context);
  for (uint32_t i = 0; i < HashRounds; i++) {
    // With variant false this rewrites whole blocks of input in place, and later passes hash
    // the rewritten bytes: that is how version-29 keys are defined.
    sha1Update(&context, input, length, variant);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    sha1Update(&context, counter, 3, variant);
    if (i % (HashRounds / 16) == 0) {
      Sha1Context copy = context;
      uint32_t digest[5];
      sha1Final(&copy, digest, variant);
      iv[i / (HashRounds / 16)] = uint8_t(digest[4]);
      secureWipe(digest, sizeof digest);
    }
  }
  uint32_t digest[5];
  sha1Final(&context, digest, variant);
  for (int k = 0; k < 4; k++)
    for (int m = 0; m < 4; m++) key[4 * k + m] = uint8_t(digest[k] >> (8 * m));

  secureWipe(digest, sizeof digest);
  secureWipe(input, sizeof input);
  secureWipe(units, sizeof units);
  secureWipe(text, sizeof text);
  DerivationCount++;
}

void setPasswordKey(AesCipher* cipher, const char* password, const uint8_t* salt, bool variant,
                    bool oldCiphersOnly, bool forEncryption) {
  if (password == nullptr || password[0] == 0 || oldCiphersOnly) return;
  char text[PasswordCapacity];
  copyPassword(text, password);

  const PasswordKeyEntry* found = nullptr;
  for (const PasswordKeyEntry& e : Cache.entries)
    if (matches(e, text, salt, variant)) {
      found = &e;
      break;
    }
  if (found == nullptr) {
    // The oldest entry is replaced in turn, even if another copy of this key is cached.
    PasswordKeyEntry& e = Cache.entries[Cache.nextSlot];
    derivePasswordKey(text, salt, variant, e.key, e.iv);
    memcpy(e.password, text, PasswordCapacity);
    e.saltPresent = salt != nullptr;
    if (salt != nullptr)
      memcpy(e.salt, salt, SaltSize);
    else
      memset(e.salt, 0, SaltSize);
    e.variant = variant;
    Cache.nextSlot = (Cache.nextSlot + 1) & 3;
    found = &e;
  }
  cipher->setKey(!forEncryption, found->key, found->iv);
  secureWipe(text, sizeof text);
}

bool generateSalt(uint8_t salt[SaltSize]) {
  if (randomBytes(salt, SaltSize)) return true;
  memset(salt, 0, SaltSize);
  return false;
}

void wipePasswordKeyCache() { secureWipe(&Cache, sizeof Cache); }

uint64_t passwordKeyDerivationCount() { return DerivationCount; }
