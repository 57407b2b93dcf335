/*
 * Tells whether an output stream is a terminal.
 */
#include "platform/Console.h"

#include <unistd.h>

bool isConsoleStream(int stream) {
  // Any number but 1 selects stderr.
  return isatty(stream == 1 ? STDOUT_FILENO : STDERR_FILENO) == 1;
}
