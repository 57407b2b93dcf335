// Code pages through the system: the ANSI and OEM code pages, lead bytes and locale comparisons.
#include <windows.h>

#include <cstring>

#include "platform/Strings.h"

namespace {

LeadByteTable Table = {};
bool TableBuilt = false;

const wchar_t* sys(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* sys(WideChar* text) { return reinterpret_cast<wchar_t*>(text); }

// Printable ASCII: letters, digits, punctuation and the space.
bool printableAscii(const char* text, size_t length) {
  for (size_t n = 0; n < length; n++)
    if (uint8_t(text[n]) < 0x20 || uint8_t(text[n]) > 0x7E) return false;
  return true;
}

int foldAscii(char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The extraction compares names several times per file, and the locale comparison takes each
// through the wide form and the sort tables (about 7 % of the processor time of extracting many
// small files under Wine). Printable ASCII on both sides compares as its case-folded bytes,
// as on POSIX: equal exactly when the locale says so; only the order of unequal names may
// differ from the locale's, and no caller sorts by it.
int compareLocale(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (printableAscii(a, aLength) && printableAscii(b, bLength)) {
    for (size_t n = 0; n < aLength && n < bLength; n++)
      if (int d = foldAscii(a[n]) - foldAscii(b[n])) return d < 0 ? -1 : 1;
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
  }
  int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, int(aLength), b,
                         int(bLength));
  return r - 2;
}

}  // namespace

void buildLeadByteTable() {
  for (int b = 0; b < 256; b++) Table.lead[b] = IsDBCSLeadByte(BYTE(b)) != 0;
  CPINFO info;
  Table.multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  TableBuilt = true;
}

const LeadByteTable& leadByteTable() {
  if (!TableBuilt) buildLeadByteTable();
  return Table;
}

bool isLeadByte(uint8_t byte) { return leadByteTable().lead[byte]; }

bool ansiToWide(const char* text, WideChar* buffer, size_t capacity) {
  if (capacity == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, sys(buffer), int(capacity));
  if (n == 0) buffer[0] = 0;
  return n != 0;
}

bool wideToAnsi(const WideChar* text, char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  int n = WideCharToMultiByte(CP_ACP, 0, sys(text), -1, buffer, int(capacity), nullptr, nullptr);
  if (n == 0) buffer[0] = 0;
  return n != 0;
}

void cutAnsiText(char* text, size_t maxBytes) {
  if (strlen(text) <= maxBytes) return;
  const char* p = text;
  for (;;) {
    const char* next = leadByteTable().multiByte ? nextChar(p) : p + 1;
    if (size_t(next - text) > maxBytes || next == p) break;
    p = next;
  }
  text[p - text] = 0;
}

namespace {

// The longest prefix of text, at most limit bytes, that ends at a character boundary of the
// code page (a cut never leaves half a double-byte character for the conversion to garble).
size_t cutLength(const char* text, size_t limit, UINT codePage) {
  size_t n = 0;
  while (text[n] != 0) {
    size_t step = IsDBCSLeadByteEx(codePage, BYTE(text[n])) && text[n + 1] != 0 ? 2 : 1;
    if (n + step > limit) break;
    n += step;
  }
  return n;
}

}  // namespace

void oemToAnsi(const char* text, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  // The conversion keeps the byte count; the buffer may be the text itself.
  size_t n = cutLength(text, capacity - 1, CP_OEMCP);
  OemToCharBuffA(text, buffer, DWORD(n));
  buffer[n] = 0;
}

const char* oemToAnsi(const char* text) {
  static char shared[NameBufferSize];
  oemToAnsi(text, shared, sizeof shared);
  return shared;
}

void ansiToOem(const char* text, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  size_t n = cutLength(text, capacity - 1, CP_ACP);
  CharToOemBuffA(text, buffer, DWORD(n));
  buffer[n] = 0;
}

bool setOemCodePage(const char*) { return true; }

void utf8ToChineseCodePage(const char* text, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  buffer[0] = 0;
  WideChar wide[NameBufferSize * 2];
  utf8ToWide(text, wide, NameBufferSize * 2);
  char chinese[NameBufferSize * 4];
  if (WideCharToMultiByte(936, 0, sys(wide), -1, chinese, sizeof chinese, nullptr, nullptr) <= 0)
    return;
  size_t n = cutLength(chinese, capacity - 1, 936);
  std::memcpy(buffer, chinese, n);
  buffer[n] = 0;
}

int compareNoCase(const char* a, const char* b) {
  return compareLocale(a, strlen(a), b, strlen(b));
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  return compareLocale(a, strnlen(a, n), b, strnlen(b, n));
}

char upperAnsiChar(char c) {
  // CharUpperA takes a single character in the low word of its pointer argument.
  return char(uintptr_t(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(uint8_t(c))))));
}

char upperOemChar(char c) {
  if (c == 'i') return 'I';
  char s[2] = {c, 0};
  OemToCharBuffA(s, s, 1);
  s[0] = upperAnsiChar(s[0]);
  CharToOemBuffA(s, s, 1);
  return s[0];
}
