// Stores through a volatile pointer are observable behaviour, so the compiler must keep them
// even when the buffer is dead afterwards; the barrier keeps link-time optimisation from
// reasoning about the memory either.
#include "crypto/SecureWipe.h"

void secureWipe(void* data, size_t size) {
  if (data == nullptr) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
