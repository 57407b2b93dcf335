// Strings, code pages and Unicode.
//
// Text is kept as zero-terminated byte strings in the ANSI code page (UTF-8 on POSIX), file names
// also as zero-terminated UTF-16 ("wide") strings. Names read from archives made on DOS-style
// systems are in the OEM code page (on POSIX: configurable, 437 by default) until converted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One UTF-16 unit on every platform (wchar_t is 32 bits wide outside Windows).
using WideChar = char16_t;

// Paths and names live in buffers of this many characters (at most 1023 significant).
constexpr size_t NameBufferSize = 1024;

// --- Lead bytes and double-byte stepping ------------------------------------------------------

struct LeadByteTable {
  bool lead[256];  // true for a lead byte of a double-byte character of the ANSI code page
  bool multiByte;  // the code page has characters of more than one byte
};

// Fills the table from the system; the main routine calls it at start. Reading it before that
// builds it on first use, so no caller depends on the call order.
void buildLeadByteTable();
const LeadByteTable& leadByteTable();
bool isLeadByte(uint8_t byte);

// The position after the character at p: +2 for a lead byte, +1 otherwise; never steps over the
// terminator (a lead byte directly before it counts as a one-byte character).
const char* nextChar(const char* p);
char* nextChar(char* p);
// First / last occurrence of a single-byte character; trail bytes are never matched. Null if none.
const char* findCharDbcs(const char* text, char c);
const char* findLastCharDbcs(const char* text, char c);
char* findCharDbcs(char* text, char c);
char* findLastCharDbcs(char* text, char c);

// --- Code-page conversions (stop at the source terminator, terminate the result) --------------

// False when the result (with its terminator) does not fit; the buffer then holds an empty text.
bool ansiToWide(const char* text, WideChar* buffer, size_t capacity);
bool wideToAnsi(const WideChar* text, char* buffer, size_t capacity);
// Shortens an ANSI text to at most maxBytes bytes without splitting a character.
void cutAnsiText(char* text, size_t maxBytes);
// OEM <-> ANSI. The result is cut to capacity - 1 bytes at a character boundary.
void oemToAnsi(const char* text, char* buffer, size_t capacity);
// The same into one process-wide 1024-byte buffer, overwritten by the next call.
const char* oemToAnsi(const char* text);
void ansiToOem(const char* text, char* buffer, size_t capacity);
// POSIX: the OEM code page used for the conversions (an iconv name such as "CP437" or "CP866").
// False when the system does not know it; the previous code page stays. No effect on Win32.
bool setOemCodePage(const char* iconvName);

// Each unit as two bytes, low byte first; stops after the terminator or after count units.
void wideToLeBytes(const WideChar* text, uint8_t* bytes, size_t count);
// unit = first byte + 256 * second byte; stops after a 0 unit or after count units.
void leBytesToWide(const uint8_t* bytes, WideChar* text, size_t count);
// Decodes the longest valid UTF-8 prefix of length bytes that fits capacity - 1 units and
// terminates it (overlong forms are accepted). Stops at a byte that starts no sequence, at a
// missing continuation byte and past U+10FFFF. Returns the number of units written.
size_t utf8ToWide(const uint8_t* text, size_t length, WideChar* buffer, size_t capacity);
// The same for a zero-terminated text.
size_t utf8ToWide(const char* text, WideChar* buffer, size_t capacity);
// The reverse, for hosts whose ANSI code page is UTF-8 and for tools: invalid surrogates become
// U+FFFD; the result is cut at a character boundary. False when it had to be cut.
bool wideToUtf8(const WideChar* text, char* buffer, size_t capacity);
// UTF-8 text in the Simplified Chinese code page (936), the code page of the program's own
// texts: the message block's keys are computed from that form on every system. A character
// the code page lacks becomes "?"; the result is cut to capacity - 1 bytes.
void utf8ToChineseCodePage(const char* text, char* buffer, size_t capacity);

// --- Case and comparison ----------------------------------------------------------------------

// Locale comparison ignoring case: 0 when equal, the sign gives the order (on Windows, that of
// the case-folded bytes when both are printable ASCII; the callers only test for equality).
int compareNoCase(const char* a, const char* b);
// The same on at most the first n characters (bytes) of each.
int compareNoCaseN(const char* a, const char* b, size_t n);
// The ANSI upper-case mapping of one single-byte character.
char upperAnsiChar(char c);
// Upper-cases an ANSI text in place.
void upperAnsi(char* text);
// "i" -> "I" directly; any other byte through OEM -> ANSI -> upper -> OEM.
char upperOemChar(char c);

// --- Plain routines ---------------------------------------------------------------------------

size_t wideLength(const WideChar* text);
void wideCopy(WideChar* destination, const WideChar* source);
void wideAppend(WideChar* destination, const WideChar* source);
const WideChar* wideFindChar(const WideChar* text, WideChar c);
const WideChar* wideFindLastChar(const WideChar* text, WideChar c);
const char* findAnyOf(const char* text, const char* set);

// 0 when equal, -1 otherwise (no order). compareN stops after a terminator.
int compareExact(const char* a, const char* b);
int compareN(const char* a, const char* b, size_t n);
int compareBytes(const void* a, const void* b, size_t n);
int wideCompareExact(const WideChar* a, const WideChar* b);

// Copies until the terminator has been copied or n characters; does NOT terminate when n is
// reached.
void copyAtMost(char* destination, const char* source, size_t n);
void copyAtMost(WideChar* destination, const WideChar* source, size_t n);
// Copies at most size - 1 characters and always terminates (nothing when size is 0). The
// regions may overlap.
void copyTerminated(char* destination, const char* source, size_t size);
void copyTerminated(WideChar* destination, const WideChar* source, size_t size);

void fillBytes(void* destination, uint8_t value, size_t count);
void copyBytes(void* destination, const void* source, size_t count);
// Safe for overlapping regions.
void moveBytes(void* destination, const void* source, size_t count);

bool isDigit(char c);
// Value of the leading decimal digits (no sign, no spaces); 0 when there are none. Wraps on
// overflow like the unsigned arithmetic it is.
uint32_t parseDecimal(const char* text);
uint32_t parseDecimal(const WideChar* text);

// printf-style formatting into buffer (capacity bytes, at most 1024 are used): always
// terminated, cut when too long. Returns the length written.
int formatText(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int formatTextV(char* buffer, size_t capacity, const char* format, va_list args);
