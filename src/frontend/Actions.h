// The actions around the extraction that the SFX script names: setup programs, deletion,
// shortcuts, the remembered destination and the temporary folder.
#pragma once

#include <cstddef>

#include "frontend/ScriptHost.h"

// Runs a Setup (beforeExtraction false) or Presetup value; the command buffer is modified.
void runSetupProgram(char* command, bool beforeExtraction);
// Waits until the process has ended, removing (not dispatching) window messages meanwhile.
void waitForProcess(void* process);
// The Delete command: its value is a mask inside the current folder (the destination).
void deleteMatching(const char* mask);
// The Shortcut command.
void placeShortcut(const ShortcutRequest& request);
// A shell link at linkFile to target; description, arguments and icon may be null or empty.
bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile);
// The path of a shell special folder (empty when the shell has none).
void specialFolder(char* out, int folderId);
// Both do nothing unless the script has SavePath.
void rememberDestination(const char* folder);
void recallDestination(char* path);
// Removes the folder this run made for TempMode, with its contents.
void removeTempFolder();
