// Folders, attributes, times by name and folder listings on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Wildcard.h"
#include "platform/posix/PosixNames.h"
#include "platform/posix/PosixTimes.h"

namespace {

timespec toTimespec(const CalendarTime* time) {
  if (time != nullptr && time->isSet()) return timespecFromFileTime(time->toFileTime());
  timespec t;
  t.tv_sec = 0;
  t.tv_nsec = UTIME_OMIT;
  return t;
}

uint32_t attributesOf(const struct stat& st, const char* path) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FileAttrDirectory;
  if (S_ISREG(st.st_mode)) attributes |= FileAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FileAttrReadOnly;
  const char* name = pointToName(path);
  if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
    attributes |= FileAttrHidden;
  return attributes != 0 ? attributes : FileAttrNormal;
}

// Wide names consisting only of 32..127 add nothing to the ANSI name.
void dropPlainWideName(WideChar* wide) {
  for (const WideChar* p = wide; *p != 0; p++) {
    if (*p < 32 || *p > 127) return;
  }
  wide[0] = 0;
}

void fillEntry(FoundEntry* entry, const char* folder, const char* foundName,
               const struct stat& st) {
  formatText(entry->name, sizeof entry->name, "%s%s", folder, foundName);
  if (!ansiToWide(entry->name, entry->wideName, NameBufferSize)) entry->wideName[0] = 0;
  dropPlainWideName(entry->wideName);
  entry->size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  entry->attributes = attributesOf(st, entry->name);
  entry->isDirectory = (entry->attributes & FileAttrDirectory) != 0;
  entry->modificationFileTime = fileTimeFromTimespec(st.st_mtim);
  entry->accessFileTime = fileTimeFromTimespec(st.st_atim);
  // No creation time is kept; the status change time is the nearest there is.
  entry->creationFileTime = fileTimeFromTimespec(st.st_ctim);
  entry->modificationTime.setFromFileTime(entry->modificationFileTime);
  entry->accessTime.setFromFileTime(entry->accessFileTime);
  entry->creationTime.setFromFileTime(entry->creationFileTime);
  entry->dosTime = entry->modificationTime.asDosTime();
  entry->shortName[0] = 0;
}

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

int createDirectory(const char* name, const WideChar* wideName, uint32_t attributes) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  if (mkdir(path, 0777) == 0) {
    setFileAttr(path, nullptr, attributes);
    return 0;
  }
  return isMissing(errno) ? 2 : 1;
}

void setFileTimesByName(const char* name, const WideChar* wideName,
                        const CalendarTime* modification, const CalendarTime* access,
                        const CalendarTime*) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  timespec times[2] = {toTimespec(access), toTimespec(modification)};
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
  // The owner may set times without write permission, so a read-only file needs no detour.
  utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}

bool fileExists(const char* name, const WideChar* wideName) {
  return getFileAttr(name, wideName) != InvalidFileAttributes;
}

uint32_t getFileAttr(const char* name, const WideChar* wideName) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  struct stat st;
  if (lstat(path, &st) != 0) return InvalidFileAttributes;
  return attributesOf(st, path);
}

// A symbolic link is a name of its own here: unlink removes it and nothing else.
LinkKind linkAt(const char* name, const WideChar* wideName, bool) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return LinkKind::None;
  return LinkKind::Removable;
}

bool setFileAttr(const char* name, const WideChar* wideName, uint32_t attributes) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  // Only read-only has a counterpart: it takes away every write bit; clearing it gives the owner
  // write access back. Links are left alone (chmod would change their target).
  if (S_ISLNK(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted =
      (attributes & FileAttrReadOnly) != 0 ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
  if (wanted == mode) return true;
  return chmod(path, wanted) == 0;
}

// A file made by createNew has the mode 0666 less the umask; of the attributes only read-only
// has a counterpart here (no write bits at all). The umask is read once: nothing in the
// program changes it.
bool newFileHasAttr(uint32_t attributes) {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return (attributes & FileAttrReadOnly) == 0 && (mask & S_IWUSR) == 0;
}

void getFullPath(const char* path, char* output) {
  // Made lexically, as the Windows call does: the path need not exist.
  char joined[NameBufferSize * 2];
  if (path[0] == '/') {
    copyTerminated(joined, path, sizeof joined);
  } else {
    char current[NameBufferSize];
    if (getcwd(current, sizeof current) == nullptr) {
      if (output != path) copyTerminated(output, path, NameBufferSize);
      return;
    }
    formatText(joined, sizeof joined, "%s/%s", current, path);
  }
  for (char* q = joined; *q != 0; q++) {
    if (*q == '\\') *q = '/';
  }
  char result[NameBufferSize * 2];
  size_t length = 0;
  const char* p = joined;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    size_t n = size_t(end - p);
    if (n == 0) break;
    if (n == 1 && p[0] == '.') {
      // stays
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && result[length - 1] != '/') length--;
      if (length > 0) length--;
    } else if (length + 1 + n < sizeof result) {
      result[length++] = '/';
      memcpy(result + length, p, n);
      length += n;
    }
    p = end;
  }
  if (length == 0) result[length++] = '/';
  if (*pointToLastChar(joined) == '/' && length > 1) result[length++] = '/';
  result[length] = 0;
  if (length < NameBufferSize) {
    copyTerminated(output, result, NameBufferSize);
  } else if (output != path) {
    copyTerminated(output, path, NameBufferSize);
  }
}

bool deleteFile(const char* name, const WideChar* wideName) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  struct stat st;
  // Folders are not files: as on Windows, deleting one this way fails.
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(path) == 0;
}

bool removeDirectory(const char* name, const WideChar* wideName) {
  char buffer[SystemNameSize];
  return rmdir(systemName(name, wideName, buffer)) == 0;
}

bool renameFile(const char* oldName, const WideChar* oldWide, const char* newName,
                const WideChar* newWide) {
  char oldBuffer[SystemNameSize];
  char newBuffer[SystemNameSize];
  const char* from = systemName(oldName, oldWide, oldBuffer);
  const char* to = systemName(newName, newWide, newBuffer);
  struct stat st;
  // Renaming never replaces: an existing target is a failure, as on Windows.
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

bool replaceFile(const char* oldName, const WideChar* oldWide, const char* newName,
                 const WideChar* newWide) {
  char oldBuffer[SystemNameSize];
  char newBuffer[SystemNameSize];
  return rename(systemName(oldName, oldWide, oldBuffer), systemName(newName, newWide, newBuffer)) ==
         0;
}

bool getCurrentDirectory(char* buffer, size_t size) {
  if (size == 0) return false;
  if (getcwd(buffer, size) != nullptr) return true;
  buffer[0] = 0;
  return false;
}

bool setCurrentDirectory(const char* name, const WideChar* wideName) {
  char buffer[SystemNameSize];
  return chdir(systemName(name, wideName, buffer)) == 0;
}

bool findOne(const char* name, const WideChar* wideName, FoundEntry* entry) {
  entry->error = false;
  if (hasWildcards(name, wideName)) return false;
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  struct stat st;
  if (lstat(path, &st) != 0) {
    entry->error = !isMissing(errno);
    return false;
  }
  char folder[NameBufferSize];
  copyFolderPart(path, folder, sizeof folder);
  fillEntry(entry, folder, pointToName(path), st);
  return true;
}

DirScanner::DirScanner() {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

DirScanner::~DirScanner() {
  if (handle_ != -1) closedir(reinterpret_cast<DIR*>(handle_));
}

void DirScanner::setMask(const char* mask) { setMask(mask, nullptr); }

void DirScanner::setMask(const char* mask, const WideChar* wideMask) {
  copyTerminated(mask_, mask, sizeof mask_);
  // A new mask replaces the old one in both forms; a stale wide mask would list the old folder.
  copyTerminated(wideMask_, wideMask != nullptr ? wideMask : u"", NameBufferSize);
  if (wideMask_[0] == 0 && !ansiToWide(mask_, wideMask_, NameBufferSize)) wideMask_[0] = 0;
  if (handle_ != -1) {
    closedir(reinterpret_cast<DIR*>(handle_));
    handle_ = -1;
  }
  firstCall_ = true;
}

bool DirScanner::next(FoundEntry* entry) {
  entry->error = false;
  if (mask_[0] == 0) return false;
  char buffer[SystemNameSize];
  const char* mask = systemName(mask_, wideMask_, buffer);
  char folder[NameBufferSize];
  copyFolderPart(mask, folder, sizeof folder);
  const char* pattern = pointToName(mask);
  if (firstCall_) {
    char openName[NameBufferSize];
    copyTerminated(openName, folder[0] != 0 ? folder : ".", sizeof openName);
    DIR* dir = opendir(openName);
    if (dir == nullptr) {
      entry->error = !isMissing(errno);
      return false;
    }
    handle_ = reinterpret_cast<intptr_t>(dir);
    firstCall_ = false;
  }
  if (handle_ == -1) return false;
  DIR* dir = reinterpret_cast<DIR*>(handle_);
  for (;;) {
    errno = 0;
    dirent* found = readdir(dir);
    if (found == nullptr) {
      entry->error = errno != 0;
      closedir(dir);
      handle_ = -1;
      return false;
    }
    if (strcmp(found->d_name, ".") == 0 || strcmp(found->d_name, "..") == 0) continue;
    if (!matchWildcard(pattern, found->d_name)) continue;
    char full[SystemNameSize];
    formatText(full, sizeof full, "%s%s", folder, found->d_name);
    struct stat st;
    if (lstat(full, &st) != 0) continue;  // gone since it was listed
    fillEntry(entry, folder, found->d_name, st);
    return true;
  }
}
