// All dynamic memory comes from the process heap.
#include <windows.h>

#include "platform/Memory.h"

void* allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void release(void* pointer) {
  if (pointer != nullptr) HeapFree(GetProcessHeap(), 0, pointer);
}

void* reallocate(void* pointer, size_t size) {
  if (pointer == nullptr) return allocate(size);
  return HeapReAlloc(GetProcessHeap(), 0, pointer, size);
}
