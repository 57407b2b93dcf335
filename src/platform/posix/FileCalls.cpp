// DiskFile's system calls on POSIX: descriptors, with EINTR retried and partial writes finished.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DiskFile.h"
#include "platform/FileCalls.h"
#include "platform/posix/PosixNames.h"
#include "platform/posix/PosixTimes.h"

const char* systemName(const char* name, const WideChar* wideName, char* buffer) {
  if (wideName == nullptr || wideName[0] == 0 || !wideToUtf8(wideName, buffer, SystemNameSize))
    copyTerminated(buffer, name != nullptr ? name : "", SystemNameSize);
  // The core writes Windows paths ("dest\dir\file"); here "\" separates folders too. The byte
  // never occurs inside a UTF-8 sequence, so the replacement cannot split a character.
  for (char* p = buffer; *p != 0; p++) {
    if (*p == '\\') *p = '/';
  }
  return buffer;
}

// Sharing modes have no POSIX counterpart; other processes may always read and write.
intptr_t sysOpenFile(const char* name, const WideChar* wideName, bool forUpdate, bool) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  int fd;
  do {
    fd = ::open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return DiskFile::InvalidHandle;
  // Opening a folder succeeds on POSIX but not on Windows; callers expect a file.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return DiskFile::InvalidHandle;
  }
  return fd;
}

intptr_t sysCreateFile(const char* name, const WideChar* wideName, bool, bool mustBeNew) {
  char buffer[SystemNameSize];
  const char* path = systemName(name, wideName, buffer);
  // O_EXCL also refuses a symbolic link at the name, dangling or not.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd == -1 && errno == EINTR);
  return fd == -1 ? DiskFile::InvalidHandle : fd;
}

bool sysCloseFile(intptr_t handle) {
  // The descriptor is released even when close reports an error; never retry it.
  return ::close(int(handle)) == 0 || errno == EINTR;
}

int sysReadFile(intptr_t handle, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(int(handle), buffer, size);
  } while (n == -1 && errno == EINTR);
  return n < 0 ? -1 : int(n);
}

bool sysWriteFile(intptr_t handle, const void* buffer, size_t size, size_t* written) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(int(handle), p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      errno = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  *written = done;
  return done == size;
}

bool sysSetFilePointer(intptr_t handle, int64_t offset, int origin, int64_t* position) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t result = lseek(int(handle), off_t(offset), whence);
  if (result == off_t(-1)) return false;
  *position = int64_t(result);
  return true;
}

bool sysSetEndOfFile(intptr_t handle) {
  off_t position = lseek(int(handle), 0, SEEK_CUR);
  return position != off_t(-1) && ftruncate(int(handle), position) == 0;
}

int sysFileType(intptr_t handle) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return 0;
  if (S_ISCHR(st.st_mode)) return 2;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return 3;
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? 1 : 0;
}

namespace {

timespec toTimespec(const FileTime* time) {
  if (time != nullptr) return timespecFromFileTime(*time);
  timespec t;
  t.tv_sec = 0;
  t.tv_nsec = UTIME_OMIT;
  return t;
}

}  // namespace

// POSIX keeps no creation time that can be set; it is left alone like any time not given.
bool sysSetFileTimes(intptr_t handle, const FileTime*, const FileTime* access,
                     const FileTime* modification) {
  timespec times[2] = {toTimespec(access), toTimespec(modification)};
  return futimens(int(handle), times) == 0;
}
