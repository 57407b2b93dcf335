// Path and name operations. ANSI walks step over double-byte characters, so the trail byte of a
// double-byte character is never taken for a separator or a dot.
#include "platform/Paths.h"

#include <cstring>

namespace {

// Splits, cleans and checks paths through templates shared by ANSI and wide text, with thin
// overloads at the end as the public entry points. Walks advance through step, which for ANSI text
// depends on the lead-byte table of the current code page. Finding the name part is the base for
// cutting folders, removing names and locating extensions. Cleaning a stored path and making its
// characters usable are separate operations; neither calls the other.
template <typename Char>
const Char* step(const Char* p) {
  return p + 1;
}

template <>
const char* step<char>(const char* p) {
  return leadByteTable().multiByte ? nextChar(p) : p + 1;
}

template <typename Char>
const Char* pointToNameOf(const Char* path) {
  const Char* name = path;
  for (const Char* p = path; *p != 0; p = step(p)) {
    if (isPathSeparator(*p)) name = p + 1;
  }
  if (name == path && path[0] != 0 && path[1] == ':') {
    // ‹C:file›: the drive letter must be a single-byte character for this to be a drive.
    if (sizeof(Char) > 1 || !isLeadByte(uint8_t(path[0]))) return path + 2;
  }
  return name;
}

// Cuts at the name and then drops the separator before it, except where that separator is the root
// itself. ‹C:\file› has its name at 3, below 4, so ‹C:\› stays; ‹\file› has it at 1 and keeps ‹\›;
// ‹C:file› keeps ‹C:›.
template <typename Char>
void removeNameOf(Char* path) {
  Char* q = const_cast<Char*>(pointToNameOf<Char>(path));
  if (q - path >= 2 && !(path[1] == ':' && q - path < 4)) q--;
  *q = 0;
}

template <typename Char>
void copyFolderOf(const Char* path, Char* buffer, size_t size) {
  if (size == 0) return;
  size_t n = size_t(pointToNameOf<Char>(path) - path);
  // A folder part that is too long is cut to leave one place for the terminator.
  if (n > size - 1) n = size - 1;
  memmove(buffer, path, n * sizeof(Char));
  buffer[n] = 0;
}

template <typename Char>
bool isDot(Char c) {
  return c == '.';
}

// Works in two stages: first the start moves behind the last parent step, then prefixes are peeled
// off the front until nothing changes. Only the start moves, so path itself is written to only
// when it is also the output.
template <typename Char>
const Char* cleanPathOf(const Char* path, Char* output) {
  const Char* start = path;
  // Everything up to the last parent step is dropped. Byte by byte on purpose: a parent step
  // must never survive because its bytes looked like the tail of a double-byte character. A
  // step at the very end counts too: ‹link\..› would otherwise climb out through a link.
  for (const Char* p = path; *p != 0; p++) {
    // The tests stop at the first mismatch, so no character behind the terminator is read. In
    // ‹a\..\b\..\c› the start moves to 5 and then to 10, leaving ‹c›.
    if (isPathSeparator(p[0]) && p[1] == '.' && p[2] == '.') {
      if (isPathSeparator(p[3])) start = p + 4;
      if (p[3] == 0) start = p + 3;
    }
  }
  // Peeling one prefix can expose another: ‹C:D:\x› becomes ‹D:\x› and then ‹x›. Each pass moves
  // forward or ends the loop.
  for (;;) {
    const Char* s = start;
    if (s[0] != 0 && s[1] == ':') {
      s += 2;
    } else if (s[0] == '\\' && s[1] == '\\') {
      const Char* server = s + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const Char* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        // Server and share are dropped together only when a separator follows the share. Otherwise
        // just the leading separators go, and ‹\\server\share› becomes ‹server\share›.
        if (*share == '\\') s = share + 1;
      }
    }
    // A run of separators and dots: drop it up to its last separator. Dots after that
    // separator belong to the name (‹..abc›).
    const Char* after = s;
    // For ‹..\..abc› the run covers five characters, but its last separator is at 2, so ‹..abc›
    // remains.
    for (const Char* t = s; isPathSeparator(*t) || isDot(*t); t++) {
      if (isPathSeparator(*t)) after = t + 1;
    }
    s = after;
    if (s == start) break;
    start = s;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  if (output != nullptr) {
    size_t n = 0;
    while (start[n] != 0 && n < NameBufferSize - 1) n++;
    // The cut must not make a parent step of what was ‹dir\..x›: it would climb out at the end.
    if (start[n] != 0 && n >= 3 && isPathSeparator(start[n - 3]) && start[n - 2] == '.' &&
        start[n - 1] == '.')
      n -= 2;
    // The regions overlap when output is path itself. The returned pointer keeps its place in
    // path, so after cleaning in place the result is read from output.
    memmove(output, start, n * sizeof(Char));
    output[n] = 0;
  }
  return start;
}

// Takes an unsigned value: a byte of 128 or more passed as a negative char would otherwise be
// mistaken for a control character.
bool isRefusedChar(unsigned c) {
  return c < 32 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// Applies the same tests as isUsableName, so the two must change together. index counts
// characters, not bytes, which keeps the colon rule equal for ANSI and wide names.
template <typename Char>
void makeUsableOf(Char* name) {
  size_t index = 0;
  for (Char* p = name; *p != 0; index++) {
    if (sizeof(Char) == 1 && leadByteTable().multiByte && isLeadByte(uint8_t(*p)) && p[1] != 0) {
      p += 2;
      continue;
    }
    unsigned c = sizeof(Char) == 1 ? unsigned(uint8_t(*p)) : unsigned(*p);
    // A colon at index 1 may follow a drive letter and is kept: ‹a:b:c› becomes ‹a:b_c›.
    if (isRefusedChar(c) || (c == ':' && index >= 2) || (c == ' ' && isPathSeparator(p[1])))
      *p = '_';
    p++;
  }
}

}  // namespace

const char* pointToName(const char* path) { return pointToNameOf(path); }
char* pointToName(char* path) { return const_cast<char*>(pointToNameOf<char>(path)); }
const WideChar* pointToName(const WideChar* path) { return pointToNameOf(path); }
WideChar* pointToName(WideChar* path) {
  return const_cast<WideChar*>(pointToNameOf<WideChar>(path));
}

const char* pointToLastChar(const char* text) {
  if (*text == 0) return text;
  const char* last = text;
  for (const char* p = text; *p != 0; p = step(p)) last = p;
  return last;
}

char* pointToLastChar(char* text) {
  return const_cast<char*>(pointToLastChar(static_cast<const char*>(text)));
}

void copyFolderPart(const char* path, char* buffer, size_t size) {
  copyFolderOf(path, buffer, size);
}
void copyFolderPart(const WideChar* path, WideChar* buffer, size_t size) {
  copyFolderOf(path, buffer, size);
}

void removeNameFromPath(char* path) { removeNameOf(path); }
void removeNameFromPath(WideChar* path) { removeNameOf(path); }

// Searching only the name part keeps a dot in a folder from counting: ‹v1.2\readme› gives null.
const char* getExtension(const char* name) { return findLastCharDbcs(pointToName(name), '.'); }
char* getExtension(char* name) { return findLastCharDbcs(pointToName(name), '.'); }

bool hasExtension(const char* name, const char* extension) {
  const char* dot = getExtension(name);
  return dot != nullptr && compareNoCase(dot + 1, extension) == 0;
}

bool hasWildcards(const char* name, const WideChar* wideName) {
  if (wideName != nullptr && wideName[0] != 0) {
    return wideFindChar(wideName, u'*') != nullptr || wideFindChar(wideName, u'?') != nullptr;
  }
  return name != nullptr &&
         (findCharDbcs(name, '*') != nullptr || findCharDbcs(name, '?') != nullptr);
}

const char* cleanArchivePath(const char* path, char* output) { return cleanPathOf(path, output); }
const WideChar* cleanArchivePath(const WideChar* path, WideChar* output) {
  return cleanPathOf(path, output);
}

bool isUsableName(const char* name) {
  if (*name == 0) return false;
  size_t index = 0;
  for (const char* p = name; *p != 0; p = step(p), index++) {
    if (leadByteTable().multiByte && isLeadByte(uint8_t(*p)) && p[1] != 0) continue;
    unsigned c = uint8_t(*p);
    if (isRefusedChar(c) || (c == ':' && index >= 2) || (c == ' ' && isPathSeparator(p[1])))
      return false;
  }
  return true;
}

void makeNameUsable(char* name) { makeUsableOf(name); }
void makeNameUsable(WideChar* name) { makeUsableOf(name); }

void slashesToBackslashes(char* text, char* buffer, size_t size) {
  char* target = text;
  if (buffer != nullptr) {
    if (size == 0) return;
    // A length equal to size is refused as well, since the terminator needs a byte.
    if (strlen(text) >= size) {
      buffer[0] = 0;
      return;
    }
    memmove(buffer, text, strlen(text) + 1);
    target = buffer;
  }
  for (char* p = target; *p != 0; p = const_cast<char*>(step<char>(p))) {
    if (*p == '/') *p = '\\';
  }
}

bool isDriveLetterPath(const char* path) {
  char c = upperAnsiChar(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

// A UNC path without a separator after the share is copied whole, and one that names only a server
// gives an empty root.
void getPathRoot(const char* path, char* buffer) {
  buffer[0] = 0;
  if (isDriveLetterPath(path)) {
    formatText(buffer, NameBufferSize, "%c:\\", path[0]);
  } else if (path[0] == '\\' && path[1] == '\\') {
    const char* server = findCharDbcs(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = findCharDbcs(server + 1, '\\');
    size_t n = share != nullptr ? size_t(share + 1 - path) : strlen(path);
    if (n > NameBufferSize - 1) n = NameBufferSize - 1;
    memcpy(buffer, path, n);
    buffer[n] = 0;
  }
}

// The ANSI number wins, and the wide one is read only while the number is still 0. ‹file.txt;12›
// gives 12 and, with cut, ‹file.txt›. The cut does not depend on digits following the mark.
uint32_t splitVersionSuffix(char* name, WideChar* wideName, bool cut) {
  uint32_t number = 0;
  if (name != nullptr) {
    char* mark = findLastCharDbcs(name, ';');
    if (mark != nullptr) {
      number = parseDecimal(mark + 1);
      if (cut) *mark = 0;
    }
  }
  if (wideName != nullptr) {
    WideChar* mark = const_cast<WideChar*>(wideFindLastChar(wideName, u';'));
    if (mark != nullptr) {
      if (number == 0) number = parseDecimal(mark + 1);
      if (cut) *mark = 0;
    }
  }
  return number;
}

// When no name is given or the conversion fails, buffer becomes an empty string, so the result can
// be read in every case.
WideChar* wideNameOf(const char* name, const WideChar* wideName, WideChar* buffer) {
  if (wideName == nullptr || wideName[0] == 0) {
    if (name == nullptr || !ansiToWide(name, buffer, NameBufferSize)) buffer[0] = 0;
  } else if (wideName != buffer) {
    copyTerminated(buffer, wideName, NameBufferSize);
  }
  return buffer;
}
