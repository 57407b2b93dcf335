// Folders, attributes, times by name and lookups through the system, by the wide-name rule.
#include <windows.h>

#include <cstring>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/win32/Win32Times.h"

namespace {

// The wide call is chosen only on an NT system and for a wide name that is not empty; otherwise
// the byte name counts.
bool useWide(const WideChar* wideName) {
  return ntMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

const wchar_t* sys(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
// A null name becomes an empty one, which the system can reject as a name.
const char* ansi(const char* name) { return name != nullptr ? name : ""; }

void fillTimes(FoundEntry* entry, const FILETIME& creation, const FILETIME& access,
               const FILETIME& modification) {
  entry->creationFileTime = fromFiletime(creation);
  entry->accessFileTime = fromFiletime(access);
  entry->modificationFileTime = fromFiletime(modification);
  entry->modificationTime.setFromFileTime(entry->modificationFileTime);
  entry->creationTime.setFromFileTime(entry->creationFileTime);
  entry->accessTime.setFromFileTime(entry->accessFileTime);
  // The DOS time is derived from the calendar form, so modificationTime has to be filled first.
  entry->dosTime = entry->modificationTime.asDosTime();
}

// True when each character lies in 32 to 127; an empty text passes as well. The fill functions use
// it to decide whether the wide name can be left out.
template <typename Char>
bool onlyPlainCharacters(const Char* text) {
  for (; *text != 0; text++) {
    unsigned c = sizeof(Char) == 1 ? unsigned(uint8_t(*text)) : unsigned(*text);
    if (c < 32 || c > 127) return false;
  }
  return true;
}

// Fills the entry from a found record: its name is the folder part of the search name with the
// found name appended, in the calls' own form; the other form is made by conversion.
void fillFromWide(FoundEntry* entry, const WideChar* search, const WIN32_FIND_DATAW& data) {
  copyFolderPart(search, entry->wideName, NameBufferSize);
  // The found name goes right behind the folder part: the search docs\* with the match a.txt gives
  // docs\a.txt.
  size_t folder = wideLength(entry->wideName);
  copyTerminated(entry->wideName + folder, reinterpret_cast<const WideChar*>(data.cFileName),
                 NameBufferSize - folder);
  if (!wideToAnsi(entry->wideName, entry->name, NameBufferSize)) entry->name[0] = 0;
  // A plain name is fully carried by its byte form. The empty wide name then makes later calls
  // with this entry use the byte name.
  if (onlyPlainCharacters(entry->wideName)) entry->wideName[0] = 0;
  // The size arrives in two 32-bit halves: high 1 and low 0 make 4 GiB. Without the cast the shift
  // by 32 would not be defined.
  entry->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry->attributes = data.dwFileAttributes;
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  fillTimes(entry, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
  if (!wideToAnsi(reinterpret_cast<const WideChar*>(data.cAlternateFileName), entry->shortName,
                  sizeof entry->shortName))
    entry->shortName[0] = 0;
}

void fillFromAnsi(FoundEntry* entry, const char* search, const WIN32_FIND_DATAA& data) {
  copyFolderPart(search, entry->name, NameBufferSize);
  size_t folder = strlen(entry->name);
  copyTerminated(entry->name + folder, data.cFileName, NameBufferSize - folder);
  if (!ansiToWide(entry->name, entry->wideName, NameBufferSize)) entry->wideName[0] = 0;
  // The same rule as in fillFromWide, so an entry looks alike whichever call found it.
  if (onlyPlainCharacters(entry->name)) entry->wideName[0] = 0;
  entry->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry->attributes = data.dwFileAttributes;
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  fillTimes(entry, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
  copyTerminated(entry->shortName, data.cAlternateFileName, sizeof entry->shortName);
}

// First-match (handle is INVALID_HANDLE_VALUE) or next-match. Returns the search handle, which
// is INVALID_HANDLE_VALUE when the search ended or failed.
HANDLE findEntry(HANDLE handle, const char* name, const WideChar* wideName, FoundEntry* entry) {
  WideChar wideBuffer[NameBufferSize];
  char ansiBuffer[NameBufferSize];
  // On NT the search runs wide even when the caller gave only a byte name.
  if (ntMajorVersion() != 0) {
    const WideChar* search = wideNameOf(name, wideName, wideBuffer);
    WIN32_FIND_DATAW data;
    if (handle == INVALID_HANDLE_VALUE) {
      handle = FindFirstFileW(sys(search), &data);
      if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Finding nothing is an ordinary result; only other failures, such as a denied access, are
        // flagged as errors.
        entry->error = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
                       error != ERROR_NO_MORE_FILES;
        return handle;
      }
    } else if (!FindNextFileW(handle, &data)) {
      entry->error = GetLastError() != ERROR_NO_MORE_FILES;
      // The search is closed here when it ends or fails, so the caller must forget its old handle
      // and not close it again.
      FindClose(handle);
      return INVALID_HANDLE_VALUE;
    }
    fillFromWide(entry, search, data);
    return handle;
  }
  const char* search = name;
  // Without NT the byte name comes first, and the wide one is converted only when the byte name is
  // null or empty.
  if (search == nullptr || search[0] == 0) {
    if (wideName == nullptr || !wideToAnsi(wideName, ansiBuffer, sizeof ansiBuffer))
      ansiBuffer[0] = 0;
    search = ansiBuffer;
  }
  WIN32_FIND_DATAA data;
  if (handle == INVALID_HANDLE_VALUE) {
    handle = FindFirstFileA(search, &data);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      entry->error = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
      return handle;
    }
  } else if (!FindNextFileA(handle, &data)) {
    entry->error = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(handle);
    return INVALID_HANDLE_VALUE;
  }
  fillFromAnsi(entry, search, data);
  return handle;
}

}  // namespace

// Returns 0 when the folder was made, 2 when a part of the path leading to it is missing, and 1
// for other failures, among them a folder that exists already. The attributes need a second call,
// whose result does not change the answer.
int createDirectory(const char* name, const WideChar* wideName, uint32_t attributes) {
  BOOL ok = useWide(wideName) ? CreateDirectoryW(sys(wideName), nullptr)
                              : CreateDirectoryA(ansi(name), nullptr);
  if (ok) {
    setFileAttr(name, wideName, attributes);
    return 0;
  }
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 2 : 1;
}

// Sets the times that are given and set; a null or unset one leaves the file's own time alone. The
// caller gets no word of a failure.
void setFileTimesByName(const char* name, const WideChar* wideName,
                        const CalendarTime* modification, const CalendarTime* access,
                        const CalendarTime* creation) {
  if (ntMajorVersion() == 0) return;
  bool hasM = modification != nullptr && modification->isSet();
  bool hasA = access != nullptr && access->isSet();
  bool hasC = creation != nullptr && creation->isSet();
  uint32_t attributes = getFileAttr(name, wideName);
  bool readOnly = attributes != InvalidFileAttributes && (attributes & FileAttrReadOnly) != 0;
  // A read-only file cannot be opened for writing, so its attributes are cleared until the times
  // are written.
  if (readOnly) setFileAttr(name, wideName, 0);
  WideChar buffer[NameBufferSize];
  // The backup flag is what lets this open work on folders too.
  HANDLE handle = CreateFileW(sys(wideNameOf(name, wideName, buffer)), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    // The 0 for an absent time never reaches the file, because SetFileTime gets a null pointer in
    // its place.
    FILETIME m = toFiletime(hasM ? modification->toFileTime() : 0);
    FILETIME a = toFiletime(hasA ? access->toFileTime() : 0);
    FILETIME c = toFiletime(hasC ? creation->toFileTime() : 0);
    SetFileTime(handle, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
    CloseHandle(handle);
  }
  // Restored also when the open failed: the attribute change above must not outlive the call.
  if (readOnly) setFileAttr(name, wideName, attributes);
}

// Folders count as well. A name whose attributes cannot be read for another reason is taken as
// missing.
bool fileExists(const char* name, const WideChar* wideName) {
  return getFileAttr(name, wideName) != InvalidFileAttributes;
}

uint32_t getFileAttr(const char* name, const WideChar* wideName) {
  return useWide(wideName) ? GetFileAttributesW(sys(wideName)) : GetFileAttributesA(ansi(name));
}

namespace {

// From Vista on; without it only the attributes tell a link.
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Looked up once, on the first call. A direct import would keep the program from loading on a
// system without this function.
FinalPathFunction finalPathFunction() {
  static FinalPathFunction function = reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
  return function;
}

// The path the system resolves name to (links followed); false when it cannot tell.
bool finalPathOf(FinalPathFunction function, const wchar_t* name, wchar_t* out, DWORD capacity) {
  // Access 0 asks for neither reading nor writing, and the full sharing allows files that are in
  // use elsewhere. The backup flag admits folders, which resolvesElsewhere also asks about.
  HANDLE handle = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD n = function(handle, out, capacity, 0);
  CloseHandle(handle);
  // When the buffer is too small the function returns the size it needs, so a value of capacity or
  // more is not a length.
  return n != 0 && n < capacity;
}

// A file whose resolved path is not its folder's resolved path plus its own name is reached
// through a link, even when its attributes look plain (as an emulated system shows a link to
// a file).
bool resolvesElsewhere(const char* name, const WideChar* wideName) {
  // Each step that fails answers false, so a file is reported only when both paths were resolved
  // and differ.
  FinalPathFunction function = finalPathFunction();
  if (function == nullptr) return false;
  WideChar buffer[NameBufferSize];
  wchar_t full[NameBufferSize];
  wchar_t* namePart = nullptr;
  DWORD n =
      GetFullPathNameW(sys(wideNameOf(name, wideName, buffer)), NameBufferSize, full, &namePart);
  // namePart is null when the path ends in a backslash, and then there is no file name to compare.
  if (n == 0 || n >= NameBufferSize || namePart == nullptr || namePart == full) return false;
  wchar_t resolved[NameBufferSize];
  if (!finalPathOf(function, full, resolved, NameBufferSize)) return false;
  wchar_t folder[NameBufferSize];
  size_t folderLength = size_t(namePart - full);
  std::memcpy(folder, full, folderLength * sizeof(wchar_t));
  folder[folderLength] = 0;
  wchar_t expected[NameBufferSize * 2];
  // The folder is resolved as well, so a link higher up does not count: if C:\a leads to D:\x,
  // both sides end up under D:\x and only a link at the file itself makes them differ.
  if (!finalPathOf(function, folder, expected, NameBufferSize)) return false;
  size_t length = wcslen(expected);
  // A resolved drive root ends in a backslash already and must not get a second one. This
  // overwrites the terminator; the copy below brings a new one along with the name.
  if (length > 0 && expected[length - 1] != L'\\') expected[length++] = L'\\';
  if (length + wcslen(namePart) >= NameBufferSize * 2) return false;
  std::memcpy(expected + length, namePart, (wcslen(namePart) + 1) * sizeof(wchar_t));
  // Case is ignored because the name may be spelled differently from the one stored on disk.
  return lstrcmpiW(expected, resolved) != 0;
}

}  // namespace

// A reparse point (symbolic link, junction) is never looked through, and it is not deleted
// either: an emulation may delete the target instead.
LinkKind linkAt(const char* name, const WideChar* wideName, bool asFolder) {
  uint32_t attributes = getFileAttr(name, wideName);
  if (attributes == InvalidFileAttributes) return LinkKind::None;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkKind::Unsafe;
  // The path comparison is kept for files on NT. Folders, and names the caller wants as a folder,
  // are judged by the reparse attribute alone.
  if (asFolder || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ntMajorVersion() == 0)
    return LinkKind::None;
  return resolvesElsewhere(name, wideName) ? LinkKind::Unsafe : LinkKind::None;
}

// Replaces the whole set instead of adding bits, which is why setFileTimesByName can pass 0 to
// clear read-only.
bool setFileAttr(const char* name, const WideChar* wideName, uint32_t attributes) {
  return (useWide(wideName) ? SetFileAttributesW(sys(wideName), attributes)
                            : SetFileAttributesA(ansi(name), attributes)) != 0;
}

// A file made with CREATE_ALWAYS and no attributes of its own gets the archive bit alone.
bool newFileHasAttr(uint32_t attributes) { return attributes == FILE_ATTRIBUTE_ARCHIVE; }

// The output must hold NameBufferSize bytes and may be the path itself, since the result is built
// in a local buffer first. If the system cannot expand the path, or the result is too long, the
// path is handed back as it is.
void getFullPath(const char* path, char* output) {
  char full[NameBufferSize];
  char* namePart;
  DWORD n = GetFullPathNameA(path, sizeof full, full, &namePart);
  if (n != 0 && n < sizeof full) {
    copyTerminated(output, full, NameBufferSize);
  } else if (output != path) {
    copyTerminated(output, path, NameBufferSize);
  }
}

bool deleteFile(const char* name, const WideChar* wideName) {
  return (useWide(wideName) ? DeleteFileW(sys(wideName)) : DeleteFileA(ansi(name))) != 0;
}

// The system removes only an empty folder, so the content has to go first.
bool removeDirectory(const char* name, const WideChar* wideName) {
  return (useWide(wideName) ? RemoveDirectoryW(sys(wideName)) : RemoveDirectoryA(ansi(name))) != 0;
}

// Fails when the new name is taken; replaceFile is the variant that overwrites.
bool renameFile(const char* oldName, const WideChar* oldWide, const char* newName,
                const WideChar* newWide) {
  // The wide call needs both names wide, so one wide name is enough to have the other brought to
  // that form.
  if (useWide(oldWide) || useWide(newWide)) {
    WideChar from[NameBufferSize];
    WideChar to[NameBufferSize];
    return MoveFileW(sys(wideNameOf(oldName, oldWide, from)),
                     sys(wideNameOf(newName, newWide, to))) != 0;
  }
  return MoveFileA(ansi(oldName), ansi(newName)) != 0;
}

bool replaceFile(const char* oldName, const WideChar* oldWide, const char* newName,
                 const WideChar* newWide) {
  // Copying is not allowed by these flags, so a move of a file to another volume fails.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (useWide(oldWide) || useWide(newWide)) {
    WideChar from[NameBufferSize];
    WideChar to[NameBufferSize];
    return MoveFileExW(sys(wideNameOf(oldName, oldWide, from)),
                       sys(wideNameOf(newName, newWide, to)), flags) != 0;
  }
  if (MoveFileExA(ansi(oldName), ansi(newName), flags)) return true;
  // Windows 9x has no MoveFileEx: there the old file goes first.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  DWORD attributes = GetFileAttributesA(ansi(newName));
  // A folder under the new name is left alone and fails the call. A missing target skips the
  // delete and goes straight to the move.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  if (attributes != INVALID_FILE_ATTRIBUTES && !DeleteFileA(ansi(newName))) return false;
  return MoveFileA(ansi(oldName), ansi(newName)) != 0;
}

bool getCurrentDirectory(char* buffer, size_t size) {
  if (size == 0) return false;
  DWORD n = GetCurrentDirectoryA(DWORD(size), buffer);
  // A result of size or more is the space needed, not a length; the buffer then holds no usable
  // path and is emptied.
  if (n == 0 || n >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool setCurrentDirectory(const char* name, const WideChar* wideName) {
  return (useWide(wideName) ? SetCurrentDirectoryW(sys(wideName))
                            : SetCurrentDirectoryA(ansi(name))) != 0;
}

// Looks up exactly one name. Wildcards are refused, because the first match would be an arbitrary
// entry. On false, entry->error tells a failed search from a name that is not there.
bool findOne(const char* name, const WideChar* wideName, FoundEntry* entry) {
  entry->error = false;
  if (hasWildcards(name, wideName)) return false;
  HANDLE handle = findEntry(INVALID_HANDLE_VALUE, name, wideName, entry);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FindClose(handle);
  return true;
}

DirScanner::DirScanner() {
  // With an empty mask next() returns false until setMask is called.
  mask_[0] = 0;
  wideMask_[0] = 0;
}

DirScanner::~DirScanner() {
  if (handle_ != -1) FindClose(reinterpret_cast<HANDLE>(handle_));
}

void DirScanner::setMask(const char* mask) { setMask(mask, nullptr); }

void DirScanner::setMask(const char* mask, const WideChar* wideMask) {
  copyTerminated(mask_, mask, sizeof mask_);
  // A new mask replaces the old one in both forms; a stale wide mask would list the old folder.
  copyTerminated(wideMask_, wideMask != nullptr ? wideMask : u"", NameBufferSize);
  // Without a wide mask it is made from the byte mask, so both forms name the same folder.
  if (wideMask_[0] == 0 && !ansiToWide(mask_, wideMask_, NameBufferSize)) wideMask_[0] = 0;
  // A search still running belongs to the old mask. It is closed here, and firstCall_ makes next()
  // start a new one.
  if (handle_ != -1) {
    FindClose(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
  }
  firstCall_ = true;
}

bool DirScanner::next(FoundEntry* entry) {
  for (;;) {
    entry->error = false;
    // The byte mask decides here: an empty one ends the scan even when a wide mask is set.
    if (mask_[0] == 0) return false;
    // A handle_ of -1 means either not started or finished; firstCall_ tells the two apart, so a
    // finished scan does not start over.
    if (!firstCall_ && handle_ == -1) return false;
    HANDLE handle = firstCall_ ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle_);
    handle = findEntry(handle, mask_, wideMask_, entry);
    handle_ = reinterpret_cast<intptr_t>(handle);
    firstCall_ = false;
    if (handle == INVALID_HANDLE_VALUE) {
      // findEntry has closed the search already; -1 keeps the destructor and setMask from closing
      // it a second time.
      handle_ = -1;
      return false;
    }
    const char* found = pointToName(entry->name);
    // The entries for the folder itself and its parent are passed over by going round again, so a
    // caller that descends into found folders does not run in circles.
    if (strcmp(found, ".") != 0 && strcmp(found, "..") != 0) return true;
  }
}
