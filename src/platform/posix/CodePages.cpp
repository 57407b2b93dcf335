// Code pages on POSIX: the ANSI code page is UTF-8, the OEM code page is converted with iconv
// (CP437 unless setOemCodePage chose another), and case rules fold the scripts whose letters
// come in simple upper/lower pairs.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/Strings.h"

namespace {

// UTF-8 has no lead bytes in the double-byte sense: every byte of a multi-byte sequence is 0x80
// or above, so no walk can mistake part of one for a separator or a dot.
LeadByteTable Table = {};

char OemName[32] = "CP437";
iconv_t OemToUtf8 = iconv_t(-1);
iconv_t Utf8ToOem = iconv_t(-1);
// Each OEM byte as a code point (0 when the byte is not a character of its own).
uint32_t OemCodePoints[256];
bool OemTableReady = false;
// Every byte 1..0x7F of the OEM code page is the ASCII character of the same value.
bool OemKeepsAscii = false;

bool openConverters(const char* name, iconv_t* toUtf8, iconv_t* fromUtf8) {
  char translit[48];
  formatText(translit, sizeof translit, "%s//TRANSLIT", name);
  *toUtf8 = iconv_open("UTF-8", name);
  if (*toUtf8 == iconv_t(-1)) return false;
  *fromUtf8 = iconv_open(translit, "UTF-8");
  if (*fromUtf8 == iconv_t(-1)) {
    iconv_close(*toUtf8);
    return false;
  }
  return true;
}

void ensureConverters() {
  if (OemToUtf8 != iconv_t(-1)) return;
  openConverters(OemName, &OemToUtf8, &Utf8ToOem);
}

// Runs one conversion; an unconvertible input character becomes substitute. The output is cut at
// a character boundary, so it is always valid in its code page. text may be buffer itself.
void convert(iconv_t cd, const char* text, char* buffer, size_t capacity, char substitute) {
  if (capacity == 0) return;
  char copy[NameBufferSize * 4];
  if (text == buffer) {
    copyTerminated(copy, text, sizeof copy);
    text = copy;
  }
  if (cd == iconv_t(-1)) {
    // Without a converter keep ASCII and mark the rest: never pass bytes of an unknown
    // code page on as if they were UTF-8.
    size_t out = 0;
    for (const char* p = text; *p != 0 && out < capacity - 1; p++) {
      buffer[out++] = uint8_t(*p) < 0x80 ? *p : substitute;
    }
    buffer[out] = 0;
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  size_t inLeft = strlen(text);
  char* out = buffer;
  size_t outLeft = capacity - 1;
  while (inLeft > 0) {
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    if (r != size_t(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      if (outLeft == 0) break;
      *out++ = substitute;
      outLeft--;
      in++;
      inLeft--;
      continue;
    }
    break;  // E2BIG: the buffer is full
  }
  // Finish a shift state, if the code page has one, while there is room.
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  *out = 0;
}

void buildOemTable() {
  if (OemTableReady) return;
  ensureConverters();
  for (int b = 0; b < 256; b++) {
    OemCodePoints[b] = 0;
    if (b == 0 || OemToUtf8 == iconv_t(-1)) continue;
    char in[2] = {char(b), 0};
    char out[8];
    iconv(OemToUtf8, nullptr, nullptr, nullptr, nullptr);
    char* ip = in;
    size_t il = 1;
    char* op = out;
    size_t ol = sizeof out - 1;
    if (iconv(OemToUtf8, &ip, &il, &op, &ol) == size_t(-1)) continue;
    *op = 0;
    WideChar wide[4];
    utf8ToWide(out, wide, 4);
    if (wide[0] != 0 && wide[1] == 0) OemCodePoints[b] = wide[0];
  }
  OemKeepsAscii = true;
  for (int b = 1; b < 0x80; b++) OemKeepsAscii = OemKeepsAscii && OemCodePoints[b] == uint32_t(b);
  OemTableReady = true;
}

uint32_t simpleUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) &&
      (c & 1) != 0)
    return c - 1;
  if (c == 0x131) return 'I';
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1) == 0) return c - 1;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// The next code point of a UTF-8 text of at most end bytes; a byte that starts no valid sequence
// stands for itself (moved above the Unicode range so it sorts apart from real characters).
uint32_t nextCodePoint(const uint8_t*& p, const uint8_t* end) {
  uint32_t b = *p;
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (extra > 0 && end - p > extra) {
    uint32_t c = b & (0x3F >> extra);
    int i = 1;
    for (; i <= extra; i++) {
      if ((p[i] & 0xC0) != 0x80) break;
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (i > extra) {
      p += extra + 1;
      return c;
    }
  }
  p++;
  return extra == 0 ? b : 0x110000 + b;
}

int compareFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
  const uint8_t* ea = pa + aLength;
  const uint8_t* eb = pb + bLength;
  while (pa < ea && pb < eb) {
    uint32_t ca = simpleUpper(nextCodePoint(pa, ea));
    uint32_t cb = simpleUpper(nextCodePoint(pb, eb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

}  // namespace

void buildLeadByteTable() {}

const LeadByteTable& leadByteTable() { return Table; }

bool isLeadByte(uint8_t) { return false; }

bool ansiToWide(const char* text, WideChar* buffer, size_t capacity) {
  if (capacity == 0) return false;
  // Names from the file system need not be valid UTF-8: an invalid byte becomes U+FFFD and the
  // conversion goes on, as the Windows conversion does without its strict flag.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + strlen(text);
  size_t out = 0;
  while (p < end) {
    uint32_t c = nextCodePoint(p, end);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    size_t units = c > 0xFFFF ? 2 : 1;
    if (out + units > capacity - 1) {
      buffer[0] = 0;
      return false;
    }
    if (units == 1) {
      buffer[out++] = WideChar(c);
    } else {
      buffer[out++] = WideChar(0xD800 + ((c - 0x10000) >> 10));
      buffer[out++] = WideChar(0xDC00 + (c & 0x3FF));
    }
  }
  buffer[out] = 0;
  return true;
}

bool wideToAnsi(const WideChar* text, char* buffer, size_t capacity) {
  if (wideToUtf8(text, buffer, capacity)) return true;
  if (capacity > 0) buffer[0] = 0;
  return false;
}

void oemToAnsi(const char* text, char* buffer, size_t capacity) {
  // Names of ASCII only, in a code page that keeps ASCII, come out as they are (as iconv would
  // give them, cut at the same length) without a round through iconv.
  buildOemTable();
  if (OemKeepsAscii && capacity > 0) {
    size_t n = 0;
    while (text[n] != 0 && uint8_t(text[n]) < 0x80) n++;
    if (text[n] == 0) {
      if (n > capacity - 1) n = capacity - 1;
      std::memmove(buffer, text, n);
      buffer[n] = 0;
      return;
    }
  }
  ensureConverters();
  convert(OemToUtf8, text, buffer, capacity, '_');
}

const char* oemToAnsi(const char* text) {
  static char shared[NameBufferSize];
  oemToAnsi(text, shared, sizeof shared);
  return shared;
}

void ansiToOem(const char* text, char* buffer, size_t capacity) {
  ensureConverters();
  convert(Utf8ToOem, text, buffer, capacity, '?');
}

void utf8ToChineseCodePage(const char* text, char* buffer, size_t capacity) {
  static iconv_t toChinese = iconv_open("CP936", "UTF-8");
  convert(toChinese, text, buffer, capacity, '?');
}

bool setOemCodePage(const char* iconvName) {
  if (iconvName == nullptr || strlen(iconvName) >= sizeof OemName) return false;
  iconv_t toUtf8, fromUtf8;
  if (!openConverters(iconvName, &toUtf8, &fromUtf8)) return false;
  if (OemToUtf8 != iconv_t(-1)) iconv_close(OemToUtf8);
  if (Utf8ToOem != iconv_t(-1)) iconv_close(Utf8ToOem);
  OemToUtf8 = toUtf8;
  Utf8ToOem = fromUtf8;
  copyTerminated(OemName, iconvName, sizeof OemName);
  OemTableReady = false;
  return true;
}

int compareNoCase(const char* a, const char* b) {
  return compareFolded(a, strlen(a), b, strlen(b));
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  return compareFolded(a, strnlen(a, n), b, strnlen(b, n));
}

char upperAnsiChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

char upperOemChar(char c) {
  if (c == 'i') return 'I';
  buildOemTable();
  uint32_t codePoint = OemCodePoints[uint8_t(c)];
  if (codePoint == 0) return c;
  uint32_t upper = simpleUpper(codePoint);
  if (upper == codePoint) return c;
  for (int b = 1; b < 256; b++) {
    if (OemCodePoints[b] == upper) return char(b);
  }
  return c;
}

void cutAnsiText(char* text, size_t maxBytes) {
  size_t n = strlen(text);
  if (n <= maxBytes) return;
  n = maxBytes;
  // Back off over continuation bytes so that no UTF-8 sequence is split.
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
  text[n] = 0;
}
