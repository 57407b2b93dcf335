// The process heap on POSIX is the C library's.
#include <cstdlib>

#include "platform/Memory.h"

// A zero-byte request still yields a block: null means only "out of memory" to every caller.
void* allocate(size_t size) { return malloc(size != 0 ? size : 1); }

void release(void* pointer) { free(pointer); }

void* reallocate(void* pointer, size_t size) {
  if (pointer == nullptr) return allocate(size);
  return realloc(pointer, size != 0 ? size : 1);
}
