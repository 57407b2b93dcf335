// Whether a standard stream of the process is an interactive console, so that tools show
// progress lines only to a person and not into a file or a pipe.
#pragma once

// stream: 1 standard output, 2 standard error.
bool isConsoleStream(int stream);
