// The program name and parameters of a Setup or Presetup value.
#pragma once

#include <cstddef>

// Splits command in place the way the module has always read these values: a name in double
// quotes ends at its closing quote; otherwise at the first blank, or before a "/" that
// directly follows a character (the parameters then begin with the "/"). file receives the
// name (fileCapacity bytes); *parameters points into command after the name, blanks before
// them skipped, or is null when there are none. False when the name does not fit file.
bool splitSetupCommand(char* command, char* file, size_t fileCapacity, const char** parameters);
