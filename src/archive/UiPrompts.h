// The questions the archive reader and the extraction ask through the installed interface.
// Without an interface every question is answered "no", as the seam promises.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/UserInterface.h"

inline bool askPasswordPrompt(int purpose, const char* name, char* password, size_t capacity) {
  UserInterface* ui = currentUserInterface();
  if (ui == nullptr) return false;
  return ui->askPassword(purpose, name, password, capacity) && password[0] != 0;
}

inline bool askNextVolumePrompt(char* name) {
  UserInterface* ui = currentUserInterface();
  return ui != nullptr && ui->askNextVolume(name);
}

// One of "YNARC" (A only from interfaces that offer yes-to-all themselves); N without one.
inline char askReplacePrompt(char* name, uint32_t newSize, uint32_t newDosTime) {
  UserInterface* ui = currentUserInterface();
  if (ui == nullptr) return 'N';
  char answer[2] = {'N', 0};
  ui->askReplace(answer, name, newSize, newDosTime);
  return answer[0];
}

// Password purposes.
constexpr int PasswordForFile = 1;
constexpr int PasswordForHeaders = 2;
