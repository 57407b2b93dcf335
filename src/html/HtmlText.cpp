/*
 * Converts plain text to HTML and back, each in one forward pass over a C string. Both directions
 * write through Writer, which drops what does not fit and keeps one byte for the terminator.
 * hasClosingTag decides in htmlToText whether line breaks and entities count as markup or as
 * ordinary characters.
 */
#include "html/HtmlText.h"

#include <cstdlib>
#include <cstring>

const char kDefaultStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

namespace {

// Only text is folded, so head must be lower case. A text shorter than head fails at its
// terminator, before anything past it is read.
bool startsWithNoCase(const char* text, const char* head) {
  for (; *head != 0; ++text, ++head) {
    char a = *text, b = *head;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Finds the first occurrence of needle (lower case) in text, ignoring case.
const char* findNoCase(const char* text, const char* needle) {
  for (; *text != 0; ++text) {
    if (startsWithNoCase(text, needle)) return text;
  }
  return nullptr;
}

bool isCrLfCrLf(const char* p) {
  return p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n';
}

class Writer {
 public:
  Writer(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void put(char c) {
    if (n_ + 1 < capacity_) out_[n_++] = c;
  }
  void put(const char* s) {
    while (*s != 0) put(*s++);
  }
  size_t size() const { return n_; }
  char last() const { return n_ ? out_[n_ - 1] : 0; }
  void finish() {
    if (capacity_ > 0) out_[n_] = 0;
  }

 private:
  char* out_;
  size_t capacity_;
  size_t n_ = 0;
};

}  // namespace

bool hasClosingTag(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i <= 19; ++i) {
      // The text ended without a ">", so no later "</" can find one either.
      if (p[i] == 0) return false;
      if (p[i] == '>') return true;
    }
  }
  return false;
}

// A blank can grow to the six characters of "&nbsp;"; the fixed part holds the style element and
// the terminator.
size_t textToHtmlCapacity(size_t length) { return 6 * length + 256; }

bool textToHtml(char* buffer, size_t capacity) {
  if (capacity == 0) return true;
  size_t length = strnlen(buffer, capacity - 1);
  // The output overwrites buffer from its start, so the input has to be read from a copy.
  char* source = static_cast<char*>(std::malloc(length + 4));
  if (source == nullptr) return false;
  std::memcpy(source, buffer, length);
  std::memset(source + length, 0, 4);  // the look-ahead of four may read past the end

  Writer w(buffer, capacity);
  w.put(kDefaultStyle);
  const char* p = source;
  while (*p != 0) {
    // A run of n line breaks gives n - 1 "<br>". With three, the first pair writes one, the pair
    // after stepping over one break writes another, and the last break is skipped. A single CR LF
    // is copied unchanged.
    if (isCrLfCrLf(p)) {
      w.put("<br>");
      p += 2;
      while (isCrLfCrLf(p)) {
        w.put("<br>");
        p += 2;
      }
      p += 2;
      continue;
    }
    if (*p == ' ' && p > source && p[-1] == ' ') {
      w.put("&nbsp;");
    } else {
      w.put(*p);
    }
    ++p;
  }
  w.finish();
  std::free(source);
  return true;
}

char* htmlToText(const char* text) {
  size_t length = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(length + 1));
  if (out == nullptr) return nullptr;
  bool isHtml = hasClosingTag(text);
  // The output never outgrows the input: every CR LF (CR LF) written stands for a tag of at
  // least four characters that is dropped.
  Writer w(out, length + 1);
  const char* p = text;
  while (*p != 0) {
    if (*p == '<') {
      if (startsWithNoCase(p, "</p>")) {
        w.put("\r\n\r\n");
      } else if (startsWithNoCase(p, "<br>")) {
        w.put("\r\n");
      }
      const char* end;
      if (startsWithNoCase(p, "<style>")) {
        end = findNoCase(p, "</style>");
        // The style's content goes with its tags; without a closing tag the rest of the text is
        // dropped.
        p = end ? end + 8 : p + std::strlen(p);
      } else {
        end = std::strchr(p, '>');
        p = end ? end + 1 : p + std::strlen(p);
      }
      continue;
    }
    char c = *p;
    if (isHtml && (c == '\r' || c == '\n')) {
      // For "a\r\nb" the CR writes a blank and the LF finds it there, which gives "a b".
      if (w.size() != 0 && w.last() != ' ') w.put(' ');
      ++p;
      continue;
    }
    if (isHtml && c == '&') {
      const char* semi = nullptr;
      for (int i = 1; i <= 19 && p[i] != 0; ++i) {
        if (p[i] == ';') {
          semi = p + i;
          break;
        }
      }
      // An entity is dropped whole; an "&" with no ";" within 19 characters is copied as text.
      if (semi != nullptr) {
        p = semi + 1;
        continue;
      }
    }
    if (c == ' ' && w.size() != 0 && w.last() == ' ') {
      ++p;
      continue;
    }
    w.put(c);
    ++p;
  }
  w.finish();
  return out;
}
