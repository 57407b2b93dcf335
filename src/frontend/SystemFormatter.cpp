// The module formats only whole numbers and strings. The C library's formatter of the mingw
// runtime (which every snprintf of C++ code reaches) brings its own floating-point conversion,
// about 25 KiB; the module's link redirects it here, to the system's formatter, which returns
// the C99 counts and always terminates the buffer as well.
#include <cstdarg>
#include <cstddef>

extern "C" int __cdecl __ms_vsnprintf(char* buffer, size_t capacity, const char* format,
                                      va_list args);

extern "C" int __cdecl __wrap___mingw_vsnprintf(char* buffer, size_t capacity, const char* format,
                                                va_list args) {
  return __ms_vsnprintf(buffer, capacity, format, args);
}
