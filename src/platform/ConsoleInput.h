// Questions a console tool asks the person at the terminal: whether standard input is one, and
// one typed line, optionally without echo (passwords).
#pragma once

#include <cstddef>

// True when standard input is an interactive console.
bool consoleInputIsInteractive();

// Reads one line from standard input into buffer (at most capacity - 1 bytes, terminated, the
// line end removed). With echo false the typed characters are not shown and the terminal's
// echo is restored afterwards. False at the end of input.
bool readConsoleLine(char* buffer, size_t capacity, bool echo);
