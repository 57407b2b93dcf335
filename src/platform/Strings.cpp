// The code-page independent string routines: stepping, copying, comparing, UTF-8 and the
// little-endian byte forms of wide text. The code-page calls live in posix/ and win32/.
#include "platform/Strings.h"

#include <cstdio>
#include <cstring>

// Walks, converts, compares and copies terminated text without calling the code page conversions
// itself. ANSI walks ask the lead-byte table whether characters may take two bytes and then
// advance through nextChar; wide text is handled unit by unit, with surrogate pairs considered
// only in the UTF-8 conversions. Two copying families differ in their promise: copyTerminated ends
// its result whenever size is not 0, while copyAtMost may not. The comparisons tell only equal
// from different.
const char* nextChar(const char* p) {
  // A lead byte right before the terminator is a cut character: step one byte only, so no walk
  // ever passes the end of its text.
  if (isLeadByte(uint8_t(*p)) && p[1] != 0) return p + 2;
  return *p != 0 ? p + 1 : p;
}

char* nextChar(char* p) { return const_cast<char*>(nextChar(static_cast<const char*>(p))); }

// The loop ends before the terminator is compared, so searching for 0 gives null, unlike strchr.
const char* findCharDbcs(const char* text, char c) {
  const bool multiByte = leadByteTable().multiByte;
  for (const char* p = text; *p != 0; p = multiByte ? nextChar(p) : p + 1) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* findLastCharDbcs(const char* text, char c) {
  const bool multiByte = leadByteTable().multiByte;
  const char* found = nullptr;
  for (const char* p = text; *p != 0; p = multiByte ? nextChar(p) : p + 1) {
    if (*p == c) found = p;
  }
  return found;
}

char* findCharDbcs(char* text, char c) {
  return const_cast<char*>(findCharDbcs(static_cast<const char*>(text), c));
}

char* findLastCharDbcs(char* text, char c) {
  return const_cast<char*>(findLastCharDbcs(static_cast<const char*>(text), c));
}

// count is in units, so bytes needs room for twice as many. 0x20AC is stored as AC 20. Writing
// stops after a terminator and leaves the rest untouched; without one in the first count units,
// none is written.
void wideToLeBytes(const WideChar* text, uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    bytes[2 * i] = uint8_t(text[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    if (text[i] == 0) break;
  }
}

// The reverse of wideToLeBytes: AC 20 gives 0x20AC. The text is unterminated when no zero unit
// occurs within count.
void leBytesToWide(const uint8_t* bytes, WideChar* text, size_t count) {
  for (size_t i = 0; i < count; i++) {
    text[i] = WideChar(bytes[2 * i] + 256 * bytes[2 * i + 1]);
    if (text[i] == 0) break;
  }
}

// Stops at the first malformed, cut or unfitting character and keeps what came before, terminated.
// The result counts units without the terminator, so a short count is the only sign of an early
// stop.
size_t utf8ToWide(const uint8_t* text, size_t length, WideChar* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  const uint8_t* s = text;
  const uint8_t* end = text + length;
  size_t free = capacity - 1;  // one unit stays for the terminator
  size_t out = 0;
  while (s < end) {
    uint32_t b = *s;
    uint32_t codePoint;
    int continuation;
    // The high bits of the first byte tell how many bytes follow: E2 shifted right by 4 is 14, so
    // two more belong to it. A continuation byte in first place matches no case and ends the
    // conversion.
    if (b < 0x80) {
      codePoint = b;
      continuation = 0;
    } else if ((b >> 5) == 6) {
      codePoint = b & 0x1F;
      continuation = 1;
    } else if ((b >> 4) == 14) {
      codePoint = b & 0x0F;
      continuation = 2;
    } else if ((b >> 3) == 30) {
      codePoint = b & 0x07;
      continuation = 3;
    } else {
      break;
    }
    // Must come before the loop below, which reads up to s[continuation].
    if (continuation >= end - s) break;  // cut at the end of the text
    bool valid = true;
    for (int i = 1; i <= continuation; i++) {
      if ((s[i] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      codePoint = (codePoint << 6) | (s[i] & 0x3F);
    }
    if (!valid || codePoint > 0x10FFFF) break;
    size_t units = codePoint > 0xFFFF ? 2 : 1;
    // A surrogate pair is written whole or not at all. out never exceeds free, so the subtraction
    // cannot wrap.
    if (units > free - out) break;
    if (units == 1) {
      buffer[out++] = WideChar(codePoint);
    } else {
      // U+1F600 gives 0xF600 >> 10 = 0x3D, hence D83D, and then DE00. The low half needs no
      // subtraction because 0x10000 has no bits among the lowest ten.
      buffer[out++] = WideChar(0xD800 + ((codePoint - 0x10000) >> 10));
      buffer[out++] = WideChar(0xDC00 + (codePoint & 0x3FF));
    }
    s += 1 + continuation;
  }
  buffer[out] = 0;
  return out;
}

size_t utf8ToWide(const char* text, WideChar* buffer, size_t capacity) {
  return utf8ToWide(reinterpret_cast<const uint8_t*>(text), strlen(text), buffer, capacity);
}

// On false, buffer still holds the whole characters that fitted, terminated; with capacity 0
// nothing is written.
bool wideToUtf8(const WideChar* text, char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  size_t out = 0;
  for (size_t i = 0; text[i] != 0; i++) {
    uint32_t c = text[i];
    // Looking one unit ahead stays inside the text: the current unit is not the terminator, and a
    // terminator fails the range test.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = char(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = char(0xC0 | (c >> 6));
      bytes[1] = char(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = char(0xE0 | (c >> 12));
      bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = char(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = char(0xF0 | (c >> 18));
      bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = char(0x80 | (c & 0x3F));
      n = 4;
    }
    if (out + n > capacity - 1) {
      buffer[out] = 0;
      return false;
    }
    memcpy(buffer + out, bytes, n);
    out += n;
  }
  buffer[out] = 0;
  return true;
}

void upperAnsi(char* text) {
  const bool multiByte = leadByteTable().multiByte;
  for (char* p = text; *p != 0;) {
    // Double-byte characters are passed over unchanged; changing either of their bytes alone would
    // make another character.
    if (multiByte && isLeadByte(uint8_t(*p))) {
      p = nextChar(p);
      continue;
    }
    *p = upperAnsiChar(*p);
    p++;
  }
}

size_t wideLength(const WideChar* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

// Has no size limit: destination must have room for the source and its terminator. The two may
// overlap.
void wideCopy(WideChar* destination, const WideChar* source) {
  moveBytes(destination, source, (wideLength(source) + 1) * sizeof(WideChar));
}

void wideAppend(WideChar* destination, const WideChar* source) {
  wideCopy(destination + wideLength(destination), source);
}

const WideChar* wideFindChar(const WideChar* text, WideChar c) {
  for (; *text != 0; text++) {
    if (*text == c) return text;
  }
  return nullptr;
}

const WideChar* wideFindLastChar(const WideChar* text, WideChar c) {
  const WideChar* found = nullptr;
  for (; *text != 0; text++) {
    if (*text == c) found = text;
  }
  return found;
}

const char* findAnyOf(const char* text, const char* set) {
  const char* p = strpbrk(text, set);
  return p;
}

// Every difference gives -1, whichever text is greater, so these comparisons cannot order a sort.
int compareExact(const char* a, const char* b) { return strcmp(a, b) == 0 ? 0 : -1; }

int compareN(const char* a, const char* b, size_t n) { return strncmp(a, b, n) == 0 ? 0 : -1; }

int compareBytes(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0 ? 0 : -1; }

int wideCompareExact(const WideChar* a, const WideChar* b) {
  for (;; a++, b++) {
    // Testing for a difference first also covers one text ending earlier, so neither pointer runs
    // past its terminator.
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

// With n = 3, "abcd" is copied as "abc" with no terminator.
void copyAtMost(char* destination, const char* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
}

void copyAtMost(WideChar* destination, const WideChar* source, size_t n) {
  for (size_t i = 0; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
}

// size includes the terminator: "abcd" with size 3 gives "ab". At most size - 1 characters of
// source are examined, which lets callers copy a prefix of a longer text.
void copyTerminated(char* destination, const char* source, size_t size) {
  if (size == 0) return;
  size_t n = strnlen(source, size - 1);
  memmove(destination, source, n);
  destination[n] = 0;
}

void copyTerminated(WideChar* destination, const WideChar* source, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (n < size - 1 && source[n] != 0) n++;
  memmove(destination, source, n * sizeof(WideChar));
  destination[n] = 0;
}

void fillBytes(void* destination, uint8_t value, size_t count) {
  memset(destination, value, count);
}

// The blocks must not overlap; moveBytes is the one for that.
void copyBytes(void* destination, const void* source, size_t count) {
  memcpy(destination, source, count);
}

void moveBytes(void* destination, const void* source, size_t count) {
  memmove(destination, source, count);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Stops at the first other character, so text without leading digits gives 0. Values beyond 32
// bits wrap.
uint32_t parseDecimal(const char* text) {
  uint32_t value = 0;
  for (; isDigit(*text); text++) value = value * 10 + uint32_t(*text - '0');
  return value;
}

uint32_t parseDecimal(const WideChar* text) {
  uint32_t value = 0;
  for (; *text >= u'0' && *text <= u'9'; text++) value = value * 10 + uint32_t(*text - u'0');
  return value;
}

int formatTextV(char* buffer, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return 0;
  // The system's formatter writes at most 1024 bytes; keep that limit on every platform.
  if (capacity > 1024) capacity = 1024;
  int n = vsnprintf(buffer, capacity, format, args);
  buffer[capacity - 1] = 0;
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  // vsnprintf reports the length the full text would have had. Ten characters into a capacity of 8
  // therefore return 7, the length really stored.
  return size_t(n) >= capacity ? int(strlen(buffer)) : n;
}

int formatText(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = formatTextV(buffer, capacity, format, args);
  va_end(args);
  return n;
}
