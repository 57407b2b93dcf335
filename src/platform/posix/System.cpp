// System questions on POSIX. The last-error value is kept in Win32 numbering so that callers
// test one set of numbers on every platform.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/System.h"

// A POSIX system has everything the NT family offers the core: Unicode names throughout.
int ntMajorVersion() { return 10; }

// The coarse clock is read from memory the kernel keeps up to date, without the precise
// clock's work; its steps of a few milliseconds are fine for what the ticks time (stop checks
// every 100 ms, batches of log lines).
uint32_t tickCount() {
  timespec now;
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

namespace {

uint32_t toSystemError(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return SystemErrorFileNotFound;
    case ENOTDIR: return SystemErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return SystemErrorAccessDenied;
    case EEXIST: return SystemErrorAlreadyExists;
    default: return 0x20000000u | uint32_t(error);  // the customer bit: no Win32 meaning
  }
}

int toErrno(uint32_t error) {
  switch (error) {
    case 0: return 0;
    case SystemErrorFileNotFound: return ENOENT;
    case SystemErrorPathNotFound: return ENOTDIR;
    case SystemErrorAccessDenied: return EACCES;
    case SystemErrorAlreadyExists: return EEXIST;
    default: return (error & 0x20000000u) != 0 ? int(error & 0xFFFFFFF) : EIO;
  }
}

}  // namespace

uint32_t lastSystemError() { return toSystemError(errno); }

void setLastSystemError(uint32_t error) { errno = toErrno(error); }

void exitProcess(int code) { exit(code); }
