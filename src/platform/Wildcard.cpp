// Mask matching for the options' file and exclusion masks.
#include "platform/Wildcard.h"

#include <cstring>

#include "platform/Paths.h"
#include "platform/Strings.h"

bool matchWildcard(const char* pattern, const char* name) {
  for (;;) {
    char p = upperAnsiChar(*pattern);
    char c = upperAnsiChar(*name);
    if (p == 0) return c == 0;
    pattern++;
    if (p == '?') {
      if (c == 0) return false;
      name++;
      continue;
    }
    if (p == '*') {
      if (*pattern == 0) return true;
      if (*pattern == '.') {
        if (pattern[1] == '*' && pattern[2] == 0) return true;
        const char* dot = strchr(name, '.');
        if (pattern[1] == 0) return dot == nullptr || dot[1] == 0;
        if (dot != nullptr) {
          name = dot;
          // ‹*.ext› against a name with one dot: a straight comparison of the extensions.
          if (strpbrk(pattern, "*?") == nullptr && strchr(dot + 1, '.') == nullptr)
            return compareNoCase(pattern + 1, dot + 1) == 0;
        }
      }
      for (; *name != 0; name++) {
        if (matchWildcard(pattern, name)) return true;
      }
      return false;
    }
    if (p == c) {
      name++;
      continue;
    }
    // ‹readme.*› matches ‹readme›: the dot may stand for the end of the name.
    if (p == '.' && c == 0) return matchWildcard(pattern, name);
    return false;
  }
}

bool matchPath(const char* mask, const char* name) {
  size_t maskLength = strlen(mask);
  // The length check keeps name[maskLength] inside the name when case folding changes byte
  // counts.
  if (strlen(name) >= maskLength && compareNoCaseN(name, mask, maskLength) == 0) {
    char next = name[maskLength];
    if (next == 0 || next == '\\' || next == '/') return true;
  }
  char maskFolder[NameBufferSize];
  char nameFolder[NameBufferSize];
  copyFolderPart(mask, maskFolder, sizeof maskFolder);
  copyFolderPart(name, nameFolder, sizeof nameFolder);
  if (compareNoCase(mask, nameFolder) == 0) return true;
  if (hasWildcards(maskFolder, nullptr)) return matchWildcard(mask, name);
  if (hasWildcards(mask, nullptr)) {
    size_t folderLength = strlen(maskFolder);
    if (folderLength != 0 && (strlen(nameFolder) < folderLength ||
                              compareNoCaseN(nameFolder, maskFolder, folderLength) != 0))
      return false;
  } else if (compareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  const char* namePart = pointToName(name);
  // Scratch files of the program itself are never extracted, whatever the mask.
  if (compareNoCaseN(namePart, "__vok_", 6) == 0) return false;
  return matchWildcard(pointToName(mask), namePart);
}
