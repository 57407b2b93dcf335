/*
 * Reads a typed line from standard input byte by byte, with the echo off on request, and tells
 * whether that input is a console.
 */
#include "platform/ConsoleInput.h"

#include <windows.h>

bool consoleInputIsInteractive() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool readConsoleLine(char* buffer, size_t capacity, bool echo) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  bool restore = false;
  if (!echo && GetConsoleMode(in, &saved))
    restore = SetConsoleMode(in, saved & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
  size_t n = 0;
  bool gotAny = false;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0) break;
    gotAny = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    // Bytes beyond the capacity are dropped but still consumed, so the rest of a long line does
    // not become the next answer.
    if (n + 1 < capacity) buffer[n++] = c;
  }
  buffer[n] = 0;
  if (restore) {
    SetConsoleMode(in, saved);
    // The typed line end was not echoed either.
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
  }
  // An empty line gives true with an empty buffer; false means no byte came at all.
  return gotAny;
}
