// The actions around the extraction that the SFX script names: setup programs, deletion,
// shortcuts, the remembered destination and the temporary folder.
#pragma once

#include "frontend/ScriptHost.h"

void runSetupProgram(char* command, bool beforeExtraction);
void deleteMatching(const char* mask);
void placeShortcut(const ShortcutRequest& request);
// Both do nothing unless the script has SavePath.
void rememberDestination(const char* folder);
void recallDestination(char* path);
// Removes the folder this run made for TempMode, with its contents.
void removeTempFolder();
