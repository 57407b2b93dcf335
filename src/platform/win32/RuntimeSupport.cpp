// The few pieces of the C++ runtime this program needs, in the form a program without
// exceptions wants them.
//
// The library versions of these report failures by throwing, which drags the whole exception
// machinery (unwinder, type information, a symbol demangler for the terminate message) into
// every program, more than 100 KiB of the module. Here a failed allocation is what it is
// everywhere else in this program: the out-of-memory fatal exit; a library precondition
// failure, which only a bug can cause, ends the process at once.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/ErrorReporter.h"

namespace {

void* allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) errorReporter().reportOutOfMemory();
  return p;
}

[[noreturn]] void libraryFault() { std::abort(); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { errorReporter().reportOutOfMemory(); }
void __throw_bad_array_new_length() { errorReporter().reportOutOfMemory(); }
void __throw_length_error(const char*) { errorReporter().reportOutOfMemory(); }
void __throw_logic_error(const char*) { libraryFault(); }
void __throw_out_of_range(const char*) { libraryFault(); }
void __throw_out_of_range_fmt(const char*, ...) { libraryFault(); }
void __throw_invalid_argument(const char*) { libraryFault(); }
void __throw_bad_function_call() { libraryFault(); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
