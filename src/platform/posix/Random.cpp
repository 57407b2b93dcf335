// The system's random source on POSIX: getrandom where the C library has it (no file handle,
// works before /dev is mounted), else /dev/urandom.
#include "platform/Random.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

namespace {

bool readUrandom(uint8_t* p, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  close(fd);
  return true;
}

}  // namespace

bool randomBytes(void* buffer, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
#if defined(__linux__)
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readUrandom(p, size);  // ENOSYS on old kernels
    p += n;
    size -= size_t(n);
  }
  return true;
#else
  return readUrandom(p, size);
#endif
}
