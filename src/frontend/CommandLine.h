// The module's command line: the tokenizer and the switches -d -el -p -s -s1 -s2 -sp.
#pragma once

#include <cstddef>

struct RunState;

enum : size_t { kTokenCapacity = 1024 };

// Skips blanks and reads one token (at most 1023 characters) into token. Returns the
// position after it, or null when only blanks are left.
const char* nextCommandToken(const char* position, char* token);

// Applies one token as a switch; tokens that do not begin with '-' or '/' and unknown
// switches change nothing.
void applySwitch(const char* token, RunState& state);

// Parses a whole command line; the first token (the program's own name) is skipped.
void parseCommandLine(const char* commandLine, RunState& state);

// The command line as handed on to child programs: every -p switch (the password) left out,
// the rest as written. out holds capacity bytes (strlen(commandLine) + 1 always suffice).
void commandLineWithoutPasswords(const char* commandLine, char* out, size_t capacity);
