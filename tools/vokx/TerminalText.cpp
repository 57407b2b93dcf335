/*
 * Copies text byte by byte into a new string, replacing control characters with backslash escapes.
 */
#include "TerminalText.h"

#include <cstdio>

namespace {

// Always three digits, so ESC (0x1B) becomes \033.
void appendOctal(std::string& out, unsigned char c) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\%03o", unsigned(c));
  out += escape;
}

}  // namespace

std::string escapedForTerminal(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    const unsigned char c = *p;
    // C2 9B becomes \302\233. When C2 is the last byte, p[1] is the terminator and the range test
    // fails.
    if (c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      appendOctal(out, c);
      appendOctal(out, *++p);
      continue;
    }
    if (c >= 0x20 && c != 0x7F) {
      out += char(c);
      continue;
    }
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: appendOctal(out, c); break;
    }
  }
  return out;
}
