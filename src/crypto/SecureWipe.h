// Wiping secrets from memory.
//
// How callers use it: secureWipe(buffer, size) on every buffer that held a password, a key or
// a derived value, before it goes out of scope or is freed. Unlike memset, the stores cannot be
// removed by the optimiser as dead. SecretText is a password buffer that wipes itself on
// destruction; owners of passwords (options, run state) can hold one instead of a char array.
#pragma once

#include <cstddef>
#include <string>

void secureWipe(void* data, size_t size);

// Wipes the whole buffer of a string that held a secret (its capacity, not only its length,
// so a shortened secret leaves nothing behind), then empties it.
inline void wipeString(std::string& s) {
  secureWipe(s.data(), s.capacity());
  s.clear();
}

template <size_t N>
struct SecretText {
  char text[N] = {};
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { secureWipe(text, N); }
  void clear() { secureWipe(text, N); }
  char* data() { return text; }
  const char* data() const { return text; }
  static constexpr size_t capacity() { return N; }
};
