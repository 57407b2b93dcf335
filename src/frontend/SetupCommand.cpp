/*
 * Finds where the program name ends, copies it out and points at what follows within the same
 * buffer. The text "C:\a b.exe" /s, quotes included, gives C:\a b.exe and /s.
 */
#include "frontend/SetupCommand.h"

#include <cstring>

bool splitSetupCommand(char* command, char* file, size_t fileCapacity, const char** parameters) {
  *parameters = nullptr;
  char* start = command[0] == '"' ? command + 1 : command;
  char* nameEnd = nullptr;
  char* rest = nullptr;
  for (char* p = command; *p != 0; p++) {
    if (*p == '"') {
      char* closing = std::strchr(p + 1, '"');
      // The closing quote becomes a blank, so the test below ends the name there; blanks inside
      // the quotes are jumped over.
      if (closing == nullptr) continue;  // an unmatched quote is part of the name
      *closing = ' ';
      p = closing;
    }
    if (*p == ' ') {
      *p = 0;
      nameEnd = p;
      rest = p + 1;
      break;
    }
    if (*p == '/' && p > start) {
      nameEnd = p;
      rest = p;
      break;
    }
  }
  if (nameEnd == nullptr) nameEnd = start + std::strlen(start);
  size_t length = static_cast<size_t>(nameEnd - start);
  // The name needs one byte more for its zero.
  if (fileCapacity == 0 || length >= fileCapacity) {
    if (fileCapacity > 0) file[0] = 0;
    return false;
  }
  std::memcpy(file, start, length);
  file[length] = 0;
  if (rest != nullptr) {
    while (*rest == ' ' || *rest == '\t') rest++;
    if (*rest != 0) *parameters = rest;
  }
  return true;
}
