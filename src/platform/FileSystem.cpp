// createPath: the walk along a path that creates each folder in turn, shared by both systems.
#include "platform/FileSystem.h"

#include <cstring>

#include "platform/Paths.h"

namespace {

// Only "\" separates folders here on Windows; POSIX names use "/" as well.
template <typename Char>
bool isFolderSeparator(Char c) {
#ifdef VOK_POSIX
  return c == '\\' || c == '/';
#else
  return c == '\\';
#endif
}

}  // namespace

// The wide path decides alone when it is given; the ANSI path is walked only without one. Each
// separator past the root ends one folder to test: with root ‹C:\out› (length 6) and
// ‹C:\out\a\b.txt›, index 6 is skipped and only ‹C:\out\a› is asked about, at index 8.
bool linkInFolders(const char* path, const WideChar* widePath, size_t rootLength,
                   size_t rootLengthW) {
  if (widePath != nullptr && widePath[0] != 0) {
    if (rootLengthW >= wideLength(widePath)) return false;
    for (size_t i = rootLengthW; widePath[i] != 0 && i < NameBufferSize; i++) {
      if (!isFolderSeparator(widePath[i]) || i == 0 || i == rootLengthW) continue;
      WideChar wideFolder[NameBufferSize];
      char ansiFolder[NameBufferSize];
      // The size counts the terminator, so exactly i characters are kept: the folder without its
      // separator.
      copyTerminated(wideFolder, widePath, i + 1);
      if (!wideToAnsi(wideFolder, ansiFolder, sizeof ansiFolder)) ansiFolder[0] = 0;
      if (linkAt(ansiFolder, wideFolder, true) != LinkKind::None) return true;
    }
    return false;
  }
  if (path == nullptr || rootLength >= std::strlen(path)) return false;
  for (const char* p = path + rootLength; *p != 0 && size_t(p - path) < NameBufferSize;
       p = leadByteTable().multiByte ? nextChar(p) : p + 1) {
    if (!isFolderSeparator(*p) || p == path || size_t(p - path) == rootLength) continue;
    char folder[NameBufferSize];
    copyTerminated(folder, path, size_t(p - path) + 1);
    if (linkAt(folder, nullptr, true) != LinkKind::None) return true;
  }
  return false;
}

// A failed creation only clears the result and the walk goes on, because a folder that already
// exists reports failure too. For ‹a\b\c.txt› with lastIsFile it tries ‹a›, then ‹a\b›.
bool createPath(const char* path, const WideChar* widePath, bool lastIsFile) {
  bool result = true;
  if (widePath != nullptr && widePath[0] != 0) {
    // The ANSI path is walked in step, one character per wide unit; once it has ended the
    // folder's ANSI name is made from the wide one.
    const char* ansi = path;
    bool ansiEnded = path == nullptr;
    for (size_t i = 0; widePath[i] != 0 && i < NameBufferSize; i++) {
      // The ANSI text may be shorter than the wide one. From its end on, ansi must not be advanced
      // or used as a prefix length.
      if (!ansiEnded && (*ansi == 0 || size_t(ansi - path) >= NameBufferSize)) ansiEnded = true;
      if (isFolderSeparator(widePath[i])) {
        WideChar wideFolder[NameBufferSize];
        char ansiFolder[NameBufferSize];
        copyTerminated(wideFolder, widePath, i + 1);
        if (!ansiEnded) {
          copyTerminated(ansiFolder, path, size_t(ansi - path) + 1);
        } else if (!wideToAnsi(wideFolder, ansiFolder, sizeof ansiFolder)) {
          ansiFolder[0] = 0;
        }
        if (createDirectory(ansiFolder, wideFolder, 0) != 0) result = false;
      }
      if (!ansiEnded) ansi = leadByteTable().multiByte ? nextChar(ansi) : ansi + 1;
    }
  } else if (path != nullptr) {
    // Steps by whole characters, so a trail byte equal to "\" does not cut a folder name in half.
    for (const char* p = path; *p != 0 && size_t(p - path) < NameBufferSize;
         p = leadByteTable().multiByte ? nextChar(p) : p + 1) {
      if (isFolderSeparator(*p)) {
        char folder[NameBufferSize];
        copyTerminated(folder, path, size_t(p - path) + 1);
        if (createDirectory(folder, nullptr, 0) != 0) result = false;
      }
    }
  }
  // A final separator means the loop has already tried the last folder. An empty path counts as
  // ending with one, so no folder with an empty name is attempted.
  bool endsWithSeparator;
  if (path != nullptr && path[0] != 0) {
    endsWithSeparator = isPathSeparator(*pointToLastChar(path));
  } else {
    size_t n = widePath != nullptr ? wideLength(widePath) : 0;
    endsWithSeparator = n == 0 || isPathSeparator(widePath[n - 1]);
  }
  if (!lastIsFile && !endsWithSeparator && createDirectory(path, widePath, 0) != 0) result = false;
  return result;
}
