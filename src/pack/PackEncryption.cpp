/*
 * Keys the cipher from a new salt, so start must succeed before encryptBlocks, which overwrites
 * the caller's buffer.
 */
#include "pack/PackEncryption.h"

#include "crypto/PasswordKey.h"

bool AesDataEncryptor::start(const char* password, uint8_t salt[8]) {
  if (!generateSalt(salt)) return false;
  setPasswordKey(&cipher_, password, salt, true, false, true);
  return true;
}

void AesDataEncryptor::encryptBlocks(uint8_t* data, size_t size) {
  cipher_.encryptCbc(data, static_cast<int64_t>(size), data);
}
