#include "crypto/PasswordKey.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "ReferenceSha1.h"
#include "crypto/Aes.h"

namespace {

const uint8_t SaltA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t SaltB[8] = {1, 2, 3, 4, 5, 6, 7, 9};

// The key and IV a cipher was given, seen through a known ciphertext block: decrypting zeros
// with the derived key and IV identifies both.
std::vector<uint8_t> fingerprint(AesCipher& aes) {
  std::vector<uint8_t> block(32, 0);
  aes.decryptCbc(block.data(), 32, block.data());
  return block;
}

std::vector<uint8_t> keyed(const char* password, const uint8_t* salt, bool variant) {
  AesCipher aes;
  setPasswordKey(&aes, password, salt, variant, false, false);
  return fingerprint(aes);
}

struct Derived {
  uint8_t key[16], iv[16];
  bool operator==(const Derived& o) const {
    return memcmp(key, o.key, 16) == 0 && memcmp(iv, o.iv, 16) == 0;
  }
};

Derived derive(const char* password, const uint8_t* salt, bool variant) {
  Derived d;
  derivePasswordKey(password, salt, variant, d.key, d.iv);
  return d;
}

// UTF-16LE of an ASCII password, plus the salt: the hash input of the literal model.
std::vector<uint8_t> hashInput(const std::u16string& units, const uint8_t* salt) {
  std::vector<uint8_t> input;
  for (char16_t u : units) {
    input.push_back(uint8_t(u));
    input.push_back(uint8_t(u >> 8));
  }
  if (salt) input.insert(input.end(), salt, salt + 8);
  return input;
}

Derived model(const std::u16string& units, const uint8_t* salt, bool variant) {
  Derived d;
  reference::deriveKey(hashInput(units, salt), variant, d.key, d.iv);
  return d;
}

class PasswordKeyTest : public testing::Test {
 protected:
  void SetUp() override { wipePasswordKeyCache(); }
  void TearDown() override { wipePasswordKeyCache(); }
};

}  // namespace

// The fast derivation against the literal model, for the lengths where the variants part:
// up to 28 characters with a salt (input at most 64 bytes) the buffer is never hashed in place;
// longer ones are, and only the version-29 variant sees the rewritten bytes.
TEST_F(PasswordKeyTest, DerivationMatchesModelAndVariantsPartOnlyForLongPasswords) {
  struct Case {
    std::string password;
    bool withSalt;
    bool variantsEqual;
  } cases[] = {
      {"password", false, true},
      {std::string(28, 'x'), true, true},
      {std::string(29, 'x'), true, false},
      {std::string(60, 'q'), false, false},
      {std::string(126, 'z'), true, false},
  };
  for (const Case& c : cases) {
    const uint8_t* salt = c.withSalt ? SaltA : nullptr;
    std::u16string units(c.password.begin(), c.password.end());
    Derived on = derive(c.password.c_str(), salt, true);
    Derived off = derive(c.password.c_str(), salt, false);
    EXPECT_TRUE(on == model(units, salt, true)) << c.password.size();
    EXPECT_TRUE(off == model(units, salt, false)) << c.password.size();
    EXPECT_EQ(on == off, c.variantsEqual) << c.password.size();
  }
}

// The version-36 variant is plain SHA-1 over one long stream, so an independent SHA-1 (OpenSSL's)
// must give the same key and IV: digest bytes are big-endian within each word, the key takes
// each word low byte first, each IV byte is the last digest byte of a prefix.
TEST_F(PasswordKeyTest, Version36MatchesIndependentSha1) {
  const std::string password = "independent check with a password beyond 28 chars";
  std::u16string units(password.begin(), password.end());
  std::vector<uint8_t> input = hashInput(units, SaltB);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  ASSERT_TRUE(EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr));
  Derived expected;
  uint8_t digest[20];
  unsigned size = 0;
  for (uint32_t i = 0; i < 0x40000; i++) {
    EVP_DigestUpdate(ctx, input.data(), input.size());
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    EVP_DigestUpdate(ctx, counter, 3);
    if (i % 0x4000 == 0) {
      EVP_MD_CTX_copy_ex(copy, ctx);
      EVP_DigestFinal_ex(copy, digest, &size);
      expected.iv[i / 0x4000] = digest[19];
    }
  }
  EVP_DigestFinal_ex(ctx, digest, &size);
  for (int k = 0; k < 4; k++)
    for (int m = 0; m < 4; m++) expected.key[4 * k + m] = digest[4 * k + 3 - m];
  EVP_MD_CTX_free(copy);
  EVP_MD_CTX_free(ctx);
  EXPECT_TRUE(derive(password.c_str(), SaltB, true) == expected);
}

// Non-ASCII text derives from its UTF-16 form (the POSIX ANSI code page is UTF-8); an
// overlong password is cut to 126 units rather than derived as an empty one.
TEST_F(PasswordKeyTest, Utf16FormAndOverlongPasswords) {
  EXPECT_TRUE(derive("p\xC3\xA4ss\xE2\x82\xAC", SaltA, true) ==
              model(u"p\u00e4ss\u20ac", SaltA, true));
  std::string longest(127, 'k');
  EXPECT_TRUE(derive(longest.c_str(), nullptr, false) ==
              derive(longest.substr(0, 126).c_str(), nullptr, false));
  EXPECT_FALSE(derive(longest.c_str(), nullptr, false) == model(u"", nullptr, false));
  // Bytes past 127 are not part of the password.
  std::string tooLong(300, 'k');
  EXPECT_TRUE(derive(tooLong.c_str(), SaltA, true) == derive(longest.c_str(), SaltA, true));
}

TEST_F(PasswordKeyTest, EmptyPasswordAndOldCiphersLeaveCipherAlone) {
  uint8_t key[16] = {9}, iv[16] = {7};
  AesCipher aes;
  aes.setKey(true, key, iv);
  uint64_t before = passwordKeyDerivationCount();
  setPasswordKey(&aes, "", SaltA, true, false, false);
  setPasswordKey(&aes, nullptr, SaltA, true, false, false);
  setPasswordKey(&aes, "secret", SaltA, true, true, false);
  EXPECT_EQ(passwordKeyDerivationCount(), before);
  AesCipher expected;
  expected.setKey(true, key, iv);
  EXPECT_EQ(fingerprint(aes), fingerprint(expected));
}

TEST_F(PasswordKeyTest, CacheHitsMissesAndRotation) {
  uint64_t start = passwordKeyDerivationCount();
  auto derivations = [&] { return passwordKeyDerivationCount() - start; };

  std::vector<uint8_t> first = keyed("secret", SaltA, true);
  EXPECT_EQ(derivations(), 1u);
  EXPECT_EQ(keyed("secret", SaltA, true), first);  // cached
  EXPECT_EQ(derivations(), 1u);

  // Each of these differs in one part of the cache key.
  keyed("secret", SaltB, true);
  keyed("secret", nullptr, true);
  keyed("secret", SaltA, false);
  EXPECT_EQ(derivations(), 4u);
  keyed("secret", nullptr, true);
  keyed("secret", SaltA, false);
  EXPECT_EQ(derivations(), 4u);

  // A fifth distinct derivation replaces slot 0 (the first entry), the sixth slot 1.
  keyed("other", SaltA, true);
  EXPECT_EQ(derivations(), 5u);
  keyed("secret", SaltB, true);  // slot 1, still cached
  EXPECT_EQ(derivations(), 5u);
  EXPECT_EQ(keyed("secret", SaltA, true), first);  // slot 0 was replaced: derived again
  EXPECT_EQ(derivations(), 6u);
  keyed("secret", SaltB, true);  // that went into slot 1
  EXPECT_EQ(derivations(), 7u);

  // The cache key is the password's text, not a prefix of it.
  keyed("secre", SaltA, true);
  EXPECT_EQ(derivations(), 8u);
}

// The encrypting side (the packer) gets the same key and IV as the reader.
TEST_F(PasswordKeyTest, EncryptionKeyMatchesDecryption) {
  const char* password = "a password longer than twenty-eight characters";
  uint8_t plain[48];
  for (int i = 0; i < 48; i++) plain[i] = uint8_t(i);
  uint8_t sealed[48];
  AesCipher enc, dec;
  setPasswordKey(&enc, password, SaltA, false, false, true);
  enc.encryptCbc(plain, 48, sealed);
  setPasswordKey(&dec, password, SaltA, false, false, false);
  dec.decryptCbc(sealed, 48, sealed);
  EXPECT_EQ(memcmp(plain, sealed, 48), 0);
}
