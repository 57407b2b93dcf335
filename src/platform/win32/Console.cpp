/*
 * Tells a console from a file or pipe: only a console handle has a console mode to read.
 */
#include "platform/Console.h"

#include <windows.h>

bool isConsoleStream(int stream) {
  HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}
