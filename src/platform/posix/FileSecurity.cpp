#include "platform/FileSecurity.h"

// POSIX file systems have neither NTFS security descriptors nor alternate streams.
bool fileSecuritySupported() { return false; }

bool setFileSecurityDescriptor(const char*, const WideChar*, const uint8_t*, size_t) {
  return false;
}
