#include "platform/ConsoleInput.h"

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

bool consoleInputIsInteractive() { return isatty(STDIN_FILENO) == 1; }

bool readConsoleLine(char* buffer, size_t capacity, bool echo) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  termios saved;
  bool restore = false;
  if (!echo && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSANOW: a password typed ahead of the prompt is kept, not thrown away.
    restore = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  // Read byte by byte so nothing of a secret stays in a stdio buffer beyond the line.
  size_t n = 0;
  bool gotAny = false;
  for (;;) {
    char c;
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r <= 0) break;
    gotAny = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (n + 1 < capacity) buffer[n++] = c;
  }
  buffer[n] = 0;
  if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return gotAny;
}
