/*
 * Cuts script text into lines, fields and blocks. The line reader returns the position for the
 * next call, and the block collector loops over it without a value buffer, so "=" and environment
 * names stay as written there. The field splitter works on a value already read, and the escape
 * pass rewrites a message in place.
 */
#include "frontend/ScriptReader.h"

#include <cstdlib>
#include <cstring>

#include "frontend/ScriptHost.h"

// Only the first "=" splits: "Title=a=b" gives "Title" and "a=b". An empty line returns a position
// with an empty name, so a loop must end on null, not on an empty name.
const char* readScriptLine(const char* p, char* name, char* value, ScriptLine* line,
                           ScriptHost* host) {
  line->cut = false;
  line->hadEquals = false;
  name[0] = 0;
  if (value != nullptr) value[0] = 0;
  if (p == nullptr || *p == 0) return nullptr;

  char* out = name;
  size_t taken = 0;  // characters of the line, the separating "=" included
  size_t n = 0;      // characters in the buffer being filled
  while (*p != 0 && *p != '\r' && *p != '\n') {
    // Stops at 4095 characters, which leaves room for the zero. No line end is consumed, so the
    // next call goes on with the rest.
    if (taken == kScriptLineCapacity - 1) {
      line->cut = true;
      break;
    }
    char c = *p++;
    ++taken;
    if (c == '=' && value != nullptr && !line->hadEquals) {
      out[n] = 0;
      line->hadEquals = true;
      out = value;
      n = 0;
      continue;
    }
    out[n++] = c;
  }
  out[n] = 0;
  if (!line->cut) {
    // CR LF, a lone CR and a lone LF each count as one line end.
    if (*p == '\r') {
      ++p;
      if (*p == '\n') ++p;
    } else if (*p == '\n') {
      ++p;
    }
  }
  // Expanded into a second buffer, because the host would otherwise read and write the same text.
  if (line->hadEquals && host != nullptr) {
    char expanded[kScriptLineCapacity];
    expanded[0] = 0;
    host->expandEnvironment(value, expanded, sizeof expanded);
    expanded[kScriptLineCapacity - 1] = 0;
    std::memcpy(value, expanded, std::strlen(expanded) + 1);
  }
  return p;
}

// The value a,"b,c" gives a, then b,c. Null is accepted as source and gives an empty field, so
// callers can ask for a fixed number of fields.
const char* splitField(const char* p, char* field, size_t capacity) {
  field[0] = 0;
  if (p == nullptr || *p == 0) return nullptr;
  size_t n = 0;
  // Characters that do not fit are dropped while the scan goes on, so the next field still starts
  // after the right comma.
  auto put = [&](char c) {
    if (n + 1 < capacity) field[n++] = c;
  };
  bool quoted = false;
  bool atStart = true;
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // "" opening a field and closing it at once is an empty quoted field
        if (atStart && (p[2] == ',' || p[2] == 0)) {
          p += 2;
          atStart = false;
          continue;
        }
        put('"');
        p += 2;
        atStart = false;
        continue;
      }
      if (quoted) {
        quoted = false;
        ++p;
        continue;
      }
      // only a quote with a partner later in the value opens a quoted stretch
      if (std::strchr(p + 1, '"') != nullptr) {
        quoted = true;
        ++p;
        atStart = false;
        continue;
      }
    } else if (c == ',' && !quoted) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      field[n] = 0;
      return p;
    }
    put(c);
    ++p;
    atStart = false;
  }
  field[n] = 0;
  return p;
}

char* readTextBlock(const char* p) {
  char* block = static_cast<char*>(std::malloc(kTextBlockCapacity));
  if (block == nullptr) return nullptr;
  size_t length = 0;
  bool lastHadBreak = false;
  char* line = static_cast<char*>(std::malloc(kScriptLineCapacity));
  if (line == nullptr) {
    std::free(block);
    return nullptr;
  }
  ScriptLine info;
  while ((p = readScriptLine(p, line, nullptr, &info, nullptr)) != nullptr) {
    // An opening brace line is skipped only while nothing has been collected.
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    size_t bare = lastHadBreak ? length - 2 : length;
    // Keeps room for two line ends and the zero: 65531 characters, the CR LF before this line, its
    // own CR LF and the zero make exactly 65536 bytes.
    if (bare + n > kTextBlockCapacity - 5) break;
    std::memcpy(block + length, line, n);
    length += n;
    // The pieces of an overlong line are joined again without a line break between them.
    lastHadBreak = !info.cut;
    if (lastHadBreak) {
      block[length++] = '\r';
      block[length++] = '\n';
    }
  }
  block[length] = 0;
  std::free(line);
  return block;
}

// Writing never overtakes reading, since an escape turns two characters into one. A backslash
// before another character stays.
void unescapeMessage(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}
