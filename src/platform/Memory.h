// Memory from the process heap, the growable array and the string list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Strings.h"

// HeapAlloc / HeapFree / HeapReAlloc on the process heap (malloc family on POSIX).
// allocate returns null on failure: each creator that can fail checks and reports it.
void* allocate(size_t size);
void release(void* pointer);                   // null is ignored
void* reallocate(void* pointer, size_t size);  // allocate when pointer is null

// A large working block touched all over at random (the PPM model's pool): zero-filled whole
// pages from the system, on large pages where the system hands them out without privileges,
// so that scattered accesses need fewer address translations. Null when memory is short;
// releaseLarge takes the size that was asked for.
void* allocateLarge(size_t size);
void releaseLarge(void* pointer, size_t size);  // null is ignored
// Moves a block of size bytes from the C library's heap (malloc, calloc) into a block of
// allocateLarge's kind and returns it; the old block's pages are given back as the copy goes,
// so the data is never held twice, and the old block is freed. Null where the system has no
// large pages to offer or memory is short: the old block is kept as it was.
void* moveToLarge(void* pointer, size_t size);

// Called by GrowArray when it cannot grow: reportOutOfMemory, a fatal exit with code 8.
[[noreturn]] void growArrayOutOfMemory();

// A growable array of plain items (bytes, wide characters, 32-bit integers, ...). Growth by a
// quarter plus 32 items keeps reallocations logarithmic; a failed growth is fatal.
template <typename T>
class GrowArray {
 public:
  GrowArray() = default;
  ~GrowArray() { release(data_); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Makes room for n more items: they are the last n items of the array (uninitialised).
  void add(uint32_t n) {
    uint64_t wanted = uint64_t(count_) + n;
    if (wanted > capacity_) {
      uint64_t grown = uint64_t(capacity_) / 4 + capacity_ + 32;
      if (grown < wanted) grown = wanted;
      // A count past 32 bits or a byte size past size_t would wrap into a too-small block.
      if (grown > UINT32_MAX || grown > SIZE_MAX / sizeof(T)) growArrayOutOfMemory();
      void* moved = reallocate(data_, size_t(grown) * sizeof(T));
      if (moved == nullptr) growArrayOutOfMemory();
      data_ = static_cast<T*>(moved);
      capacity_ = uint32_t(grown);
    }
    count_ = uint32_t(wanted);
  }
  // Appends one item.
  void push(const T& item) {
    add(1);
    data_[count_ - 1] = item;
  }
  // Releases the data: count and capacity 0.
  void clear() {
    release(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Shortens the array to n items (n <= count); the memory is kept.
  void truncate(uint32_t n) {
    if (n < count_) count_ = n;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Many strings with optional wide forms in three blocks instead of one allocation each.
class StringList {
 public:
  // Appends s (and w when given and not empty); returns the string's offset in the text block.
  uint32_t add(const char* s, const WideChar* w = nullptr);
  // The next string and, when wide is not null, its wide form (null when it has none).
  bool next(const char** ansi, const WideChar** wide = nullptr);
  // The next string without its wide form, or null.
  const char* nextAnsi();
  // Copies the next string and its wide form (empty when none) with copyAtMost of length.
  bool copyNext(char* buffer, WideChar* wideBuffer, size_t length);
  void rewind();
  void reset();
  uint32_t stringCount() const { return stringCount_; }

 private:
  GrowArray<char> text_;
  uint32_t readPosition_ = 0;
  GrowArray<WideChar> wideText_;
  uint32_t wideReadPosition_ = 0;
  GrowArray<uint32_t> wideIndex_;
  uint32_t wideIndexPosition_ = 0;
  uint32_t stringCount_ = 0;
};
