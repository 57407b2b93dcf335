/*
 * Decides from the text of a path whether it may be used for deletion or as a destination, and
 * turns script paths into registry value names. Delete masks and recalled destinations share one
 * scan for components that climb to a parent.
 */
#include "frontend/ActionPaths.h"

#include <cstring>

#include "platform/Paths.h"
#include "platform/Strings.h"

namespace {

// Whether any component between separators can step up: the system drops trailing dots and
// blanks from a component, so ".. " and "..." count as ".." too.
bool hasParentStep(const char* path) {
  int dots = 0;
  bool onlyDotsAndBlanks = true;
  for (const char* p = path;; p++) {
    // The terminator closes a component as a separator does, so the last one is judged too: "a\..
    // " is caught, "a..b" is not.
    if (*p == 0 || *p == '\\' || *p == '/') {
      if (onlyDotsAndBlanks && dots >= 2) return true;
      if (*p == 0) return false;
      dots = 0;
      onlyDotsAndBlanks = true;
    } else if (*p == '.') {
      dots++;
    } else if (*p != ' ') {
      onlyDotsAndBlanks = false;
    }
  }
}

}  // namespace

bool isConfinedDeleteMask(const char* value) {
  if (value[0] == 0 || value[0] == '\\' || value[0] == '/') return false;
  if (std::strchr(value, ':') != nullptr) return false;
  return !hasParentStep(value);
}

bool isRootFolder(const char* path) {
  size_t length = std::strlen(path);
  if (length < 4) return true;
  char root[NameBufferSize];
  getPathRoot(path, root);
  return std::strlen(root) >= length;
}

void rememberedValueName(const char* scriptPath, char* out, size_t capacity) {
  copyTerminated(out, scriptPath, capacity);
  // For example, "C:\a\b.exe" becomes "C%%a%b.exe".
  for (char* p = out; *p != 0; p = nextChar(p)) {
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
  }
}

bool acceptRememberedDestination(char* path) {
  size_t length = std::strlen(path);
  while (length > 0 && (path[length - 1] == ' ' || path[length - 1] == '\t')) path[--length] = 0;
  if (length == 0 || length >= NameBufferSize) return false;
  for (const char* p = path; *p != 0; p = nextChar(p)) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || std::strchr("*?\"<>|", c) != nullptr) return false;
    if (c == ':' && p != path + 1) return false;
  }
  // The loop lets a colon stand second whatever comes before it, so the drive form is checked
  // here.
  if (path[1] == ':' && !isDriveLetterPath(path)) return false;
  return !hasParentStep(path);
}
