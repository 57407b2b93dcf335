// DiskFile's system calls: CreateFileW or CreateFileA by the wide-name rule, and the handle calls.
#include <windows.h>

#include "platform/DiskFile.h"
#include "platform/FileCalls.h"
#include "platform/System.h"
#include "platform/win32/Win32Times.h"

namespace {

HANDLE h(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool useWide(const WideChar* wideName) {
  return ntMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

// A failed open comes back as INVALID_HANDLE_VALUE, which is -1 as an integer.
intptr_t createFile(const char* name, const WideChar* wideName, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
  HANDLE result;
  if (useWide(wideName)) {
    result = CreateFileW(reinterpret_cast<const wchar_t*>(wideName), access, share, nullptr,
                         disposition, flags, nullptr);
  } else {
    result = CreateFileA(name != nullptr ? name : "", access, share, nullptr, disposition, flags,
                         nullptr);
  }
  return reinterpret_cast<intptr_t>(result);
}

}  // namespace

// The file must exist already. Without shareWrite the open fails while another handle holds the
// file open for writing.
intptr_t sysOpenFile(const char* name, const WideChar* wideName, bool forUpdate, bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  return createFile(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

// With mustBeNew an existing file makes the call fail; otherwise its old content is discarded.
intptr_t sysCreateFile(const char* name, const WideChar* wideName, bool shareRead, bool mustBeNew) {
  return createFile(name, wideName, GENERIC_READ | GENERIC_WRITE, shareRead ? FILE_SHARE_READ : 0,
                    mustBeNew ? CREATE_NEW : CREATE_ALWAYS, 0);
}

bool sysCloseFile(intptr_t handle) { return CloseHandle(h(handle)) != 0; }

// Returns the bytes read, 0 at the end of a file and -1 on failure. The size has to stay below 2
// GiB, since the count is returned as an int.
int sysReadFile(intptr_t handle, void* buffer, size_t size) {
  DWORD n = 0;
  if (!ReadFile(h(handle), buffer, DWORD(size), &n, nullptr)) return -1;
  return int(n);
}

bool sysWriteFile(intptr_t handle, const void* buffer, size_t size, size_t* written) {
  DWORD n = 0;
  BOOL ok = WriteFile(h(handle), buffer, DWORD(size), &n, nullptr);
  *written = n;
  // A short write counts as a failure too, but the caller still learns from written how many bytes
  // went out.
  return ok && n == size;
}

bool sysSetFilePointer(intptr_t handle, int64_t offset, int origin, int64_t* position) {
  // The offset goes in as two halves and high comes back as the upper half of the new position.
  // Offset 0x180000000 gives high 1 and low 0x80000000; offset -1 gives all ones in both, which
  // steps back one byte from the origin.
  LONG high = LONG(offset >> 32);
  // A low result of all ones is also a valid position; only the error value tells them apart.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(h(handle), LONG(offset & 0xFFFFFFFF), &high, DWORD(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = (int64_t(high) << 32) | low;
  return true;
}

bool sysSetEndOfFile(intptr_t handle) { return SetEndOfFile(h(handle)) != 0; }

// A failed query and an unknown type both give 0.
int sysFileType(intptr_t handle) {
  switch (GetFileType(h(handle))) {
    case FILE_TYPE_DISK: return 1;
    case FILE_TYPE_CHAR: return 2;
    case FILE_TYPE_PIPE: return 3;
    default: return 0;
  }
}

bool sysSetFileTimes(intptr_t handle, const FileTime* creation, const FileTime* access,
                     const FileTime* modification) {
  // A null time stays unconverted and is passed on as null, which leaves that time of the file
  // unchanged.
  FILETIME c, a, m;
  if (creation != nullptr) c = toFiletime(*creation);
  if (access != nullptr) a = toFiletime(*access);
  if (modification != nullptr) m = toFiletime(*modification);
  return SetFileTime(h(handle), creation != nullptr ? &c : nullptr,
                     access != nullptr ? &a : nullptr, modification != nullptr ? &m : nullptr) != 0;
}
