// The questions the extraction asks (replace, rename, password, next volume), the license
// dialog and the file dialog they use; one file per dialog. Each dialog gets its parameters as
// the dialog parameter and keeps them in its user data (DWLP_USER) where it needs them later.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/UserInterface.h"

// The license dialog: 1 accepted (or no license text), 0 declined.
int runLicenseDialog();

// Replace, Keep, Renamed (the new name in name, 1024 bytes) or Cancel.
ReplaceChoice askReplace(char* name, uint32_t newSize, uint32_t newDosTime);
// True with a non-empty password; a cancelled dialog asks the run to stop.
bool askPassword(PasswordPurpose purpose, const char* name, char* password, size_t capacity);
// True when the user pressed OK; name (1024 bytes) then holds the volume to try.
bool askNextVolume(char* name);

// The rename dialog over name (1024 bytes): true with a new, non-empty name in it.
bool runRenameDialog(HWND owner, char* name);

// Runs the module's dialog templateName modally; parameter arrives as WM_INITDIALOG's lParam.
INT_PTR runDialog(const char* templateName, HWND owner, DLGPROC procedure, const void* parameter);

// The open or save dialog over file (1024 bytes); pattern may be null. True when a file was
// chosen.
bool openFileDialog(HWND owner, const char* title, char* file, bool save, const char* pattern);

// value as a decimal number grouped by the user's thousands separator (out: 32 bytes).
void formatNumber(int64_t value, char* out, size_t capacity);
