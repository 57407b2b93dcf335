// AES-128 CBC for the packed data of an entry, keyed from the password and a fresh salt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Aes.h"
#include "pack/ArchiveWriter.h"

// Encrypted entries are written with unpack version 36: the reader then derives the key with
// the variant that hashes long passwords correctly.
constexpr uint8_t EncryptedUnpVer = 36;

class AesDataEncryptor : public DataEncryptor {
 public:
  // A new salt (written into salt) and the key for it. False when the system gave no random
  // bytes: a predictable salt is never used.
  bool start(const char* password, uint8_t salt[8]);
  void encryptBlocks(uint8_t* data, size_t size) override;

 private:
  AesCipher cipher_;
};
