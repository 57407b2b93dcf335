// The system calls behind DiskFile, one small function each, implemented in posix/ and win32/.
// Only the platform layer includes this header. Names follow the wide-name rule: the wide name
// when the system is of the NT family and the wide name is not empty, the ANSI name otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CalendarTime.h"
#include "platform/Strings.h"

// Whether a file that sysCreateFile made with mustBeNew is always a new disk file (never a
// device or a pipe): so on POSIX, where the creation is exclusive; Windows may give a device
// for such a name.
#ifdef VOK_POSIX
constexpr bool NewFileIsDiskFile = true;
#else
constexpr bool NewFileIsDiskFile = false;
#endif

// The new handle, or DiskFile::InvalidHandle.
intptr_t sysOpenFile(const char* name, const WideChar* wideName, bool forUpdate, bool shareWrite);
// Creates or truncates; with mustBeNew fails when anything, a link included, has the name.
intptr_t sysCreateFile(const char* name, const WideChar* wideName, bool shareRead,
                       bool mustBeNew = false);
bool sysCloseFile(intptr_t handle);
// Bytes read (0 at the end of the file), or -1.
int sysReadFile(intptr_t handle, void* buffer, size_t size);
// True when all size bytes were written; written receives the count that was.
bool sysWriteFile(intptr_t handle, const void* buffer, size_t size, size_t* written);
// Moves the position (origin as SeekOrigin) and reports the new one.
bool sysSetFilePointer(intptr_t handle, int64_t offset, int origin, int64_t* position);
bool sysSetEndOfFile(intptr_t handle);
// 1 disk file, 2 character device, 3 pipe, 0 unknown.
int sysFileType(intptr_t handle);
// Null times stay unchanged.
bool sysSetFileTimes(intptr_t handle, const FileTime* creation, const FileTime* access,
                     const FileTime* modification);
