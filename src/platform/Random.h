// The system's cryptographic random source.
//
// How callers use it: randomBytes(buffer, size) for salts and anything else that must be
// unpredictable. It fails (returns false) rather than fall back to a weak generator; a caller
// that cannot get random bytes must not go on with a predictable value.
// POSIX: getrandom, or /dev/urandom where that call is missing. Win32: RtlGenRandom
// (SystemFunction036 in advapi32), or CryptGenRandom.
#pragma once

#include <cstddef>

bool randomBytes(void* buffer, size_t size);
