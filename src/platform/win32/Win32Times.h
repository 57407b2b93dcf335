// File times between the core's 64-bit value and the system's FILETIME (the same 100-ns units
// since 1601 UTC, split in two halves).
#pragma once

#include <windows.h>

#include "platform/CalendarTime.h"

inline FileTime fromFiletime(const FILETIME& f) {
  return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

inline FILETIME toFiletime(FileTime t) {
  FILETIME f;
  f.dwLowDateTime = DWORD(t);
  f.dwHighDateTime = DWORD(t >> 32);
  return f;
}
