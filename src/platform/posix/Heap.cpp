// The process heap on POSIX is the C library's.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"

// A zero-byte request still yields a block: null means only "out of memory" to every caller.
void* allocate(size_t size) { return malloc(size != 0 ? size : 1); }

void release(void* pointer) { free(pointer); }

void* reallocate(void* pointer, size_t size) {
  if (pointer == nullptr) return allocate(size);
  return realloc(pointer, size != 0 ? size : 1);
}

namespace {

// Large pages on this system are 2 MiB; a block aligned to them can be backed by them whole.
constexpr size_t kLargePage = size_t(2) << 20;

size_t largeExtent(size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

void* allocateLarge(size_t size) {
  size_t extent = largeExtent(size != 0 ? size : 1);
  if (extent < size) return nullptr;
  // Map one large page more and trim the ends, so that the block starts on a large page.
  size_t mapped = extent + kLargePage;
  void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
  if (aligned != start) munmap(m, aligned - start);
  size_t tail = mapped - (aligned - start) - extent;
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + extent), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), extent, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void releaseLarge(void* pointer, size_t size) {
  if (pointer != nullptr) munmap(pointer, largeExtent(size != 0 ? size : 1));
}

void* moveToLarge(void* pointer, size_t size) {
#ifdef MADV_HUGEPAGE
  uint8_t* const to = static_cast<uint8_t*>(allocateLarge(size));
  if (to == nullptr) return nullptr;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uintptr_t page = pageSize > 0 ? static_cast<uintptr_t>(pageSize) : 4096;
  const uintptr_t from = reinterpret_cast<uintptr_t>(pointer);
  for (size_t off = 0; off < size; off += kLargePage) {
    const size_t n = std::min(kLargePage, size - off);
    memcpy(to + off, static_cast<const uint8_t*>(pointer) + off, n);
    // The whole pages of the piece just copied go back to the system.
    const uintptr_t first = (from + off + page - 1) & ~(page - 1);
    const uintptr_t end = (from + off + n) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  }
  free(pointer);
  return to;
#else
  (void)pointer;
  (void)size;
  return nullptr;
#endif
}
