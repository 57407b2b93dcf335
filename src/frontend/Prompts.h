// The questions the extraction asks and the license dialog.
#pragma once

#include <cstddef>
#include <cstdint>

// The license dialog: 1 accepted (or no license text), 0 declined.
int runLicenseDialog();

void askReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);
bool askPassword(int purpose, const char* name, char* password, size_t capacity);
bool askNextVolume(char* name);
