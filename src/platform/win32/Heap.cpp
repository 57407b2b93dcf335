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

// Committed pages straight from the system (zero-filled); large pages would need a privilege
// that setup programs do not hold.
void* allocateLarge(size_t size) {
  return VirtualAlloc(nullptr, size != 0 ? size : 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseLarge(void* pointer, size_t) {
  if (pointer != nullptr) VirtualFree(pointer, 0, MEM_RELEASE);
}

// The match finder's tables stay where they are: large pages need a privilege here.
void* moveToLarge(void*, size_t) { return nullptr; }
