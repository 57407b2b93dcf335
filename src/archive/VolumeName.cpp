#include "archive/VolumeName.h"

#include <cstring>

#include "platform/Paths.h"

namespace {

// The position of the volume number's last digit in a new-numbering name: the last digit of
// the name (its first character when there is none), or a digit further left within the same
// dotted part when that lies after the first "." of the final component.
ptrdiff_t locateVolumeNumber(const char* name) {
  ptrdiff_t len = ptrdiff_t(std::strlen(name));
  if (len == 0) return 0;
  ptrdiff_t p = len - 1;
  while (p > 0 && !isDigit(name[p])) p--;
  ptrdiff_t q = p;
  while (q >= 0 && isDigit(name[q])) q--;
  const char* finalPart = pointToName(name);
  const char* firstDot = std::strchr(finalPart, '.');
  for (ptrdiff_t r = q; r >= 0 && name[r] != '.'; r--) {
    if (isDigit(name[r])) {
      if (firstDot != nullptr && name + r > firstDot) p = r;
      break;
    }
  }
  return p;
}

bool insertChar(char* name, size_t capacity, ptrdiff_t at, char c) {
  size_t len = std::strlen(name);
  if (len + 2 > capacity) return false;
  std::memmove(name + at + 1, name + at, len - size_t(at) + 1);
  name[at] = c;
  return true;
}

void incrementNew(char* name, size_t capacity) {
  ptrdiff_t p = locateVolumeNumber(name);
  for (;;) {
    name[p]++;
    if (name[p] != '9' + 1) return;
    name[p] = '0';
    p--;
    if (p < 0 || !isDigit(name[p])) {
      insertChar(name, capacity, p + 1, '1');
      return;
    }
  }
}

void incrementOld(char* dot, size_t room) {
  // room: bytes available from dot on, terminator included.
  if (room < 5) return;
  if (!(dot[1] != 0 && isDigit(dot[2]) && isDigit(dot[3]))) {
    if (dot[1] == 0) dot[1] = 'v';  // keeps the form ".v00" for a bare dot
    dot[2] = '0';
    dot[3] = '0';
    dot[4] = 0;
    return;
  }
  for (char* p = dot + 3; p > dot; p--) {
    (*p)++;
    if (*p != '9' + 1) return;
    if (p - 1 == dot) {
      *p = 'A';
      return;
    }
    *p = '0';
  }
}

}  // namespace

void nextVolumeName(char* name, WideChar* wideName, size_t capacity, bool oldNumbering) {
  char old[NameBufferSize];
  copyTerminated(old, name, sizeof old);
  char* dot = getExtension(name);
  if (dot == nullptr) {
    size_t len = std::strlen(name);
    if (len + 5 > capacity) return;
    std::memcpy(name + len, ".vok", 5);
    dot = name + len;
  }
  size_t dotIndex = size_t(dot - name);
  if (dot[1] == 0 || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
    if (dotIndex + 5 > capacity) return;
    std::memcpy(dot + 1, "vok", 4);
  }

  if (oldNumbering)
    incrementOld(dot, capacity - dotIndex);
  else
    incrementNew(name, capacity);

  if (wideName == nullptr || wideName[0] == 0) return;
  // The wide name gets the narrow name's new tail: from just before the number's digits, or
  // from where the two narrow names first differ when that is earlier (an appended extension).
  ptrdiff_t p = locateVolumeNumber(name);
  while (p > 0 && isDigit(name[p - 1])) p--;
  if (p > 0) p--;
  ptrdiff_t common = 0;
  while (old[common] != 0 && old[common] == name[common]) common++;
  if (common < p) p = common;
  // The replaced part is the old tail: a number that grew by a digit keeps the rest in place.
  size_t t = std::strlen(old) - size_t(p);
  size_t wideLen = wideLength(wideName);
  if (wideLen < t) return;
  WideChar tail[NameBufferSize];
  if (!ansiToWide(name + p, tail, NameBufferSize)) return;
  size_t start = wideLen - t;
  size_t tailLen = wideLength(tail);
  if (start + tailLen + 1 > capacity) return;
  std::memcpy(wideName + start, tail, (tailLen + 1) * sizeof(WideChar));
}
