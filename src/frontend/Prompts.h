// The questions the extraction asks (replace, rename, password, next volume), the license
// dialog and the file dialog they use.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The license dialog: 1 accepted (or no license text), 0 declined.
int runLicenseDialog();

// Writes 'Y' replace, 'N' keep, 'R' renamed (the new name in name, 1024 bytes) or 'C' cancel.
void askReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);
// purpose 1: a file's password (name is the file); 2: the archive's header password. True
// with a non-empty password; a cancelled dialog sets StopState = 1.
bool askPassword(int purpose, const char* name, char* password, size_t capacity);
// True when the user pressed OK; name (1024 bytes) then holds the volume to try.
bool askNextVolume(char* name);

// The open or save dialog over file (1024 bytes); pattern may be null. True when a file was
// chosen.
bool openFileDialog(HWND owner, const char* title, char* file, bool save, const char* pattern);

// value as a decimal number grouped by the user's thousands separator (out: 32 bytes).
void formatNumber(int64_t value, char* out, size_t capacity);
