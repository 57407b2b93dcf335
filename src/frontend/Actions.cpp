#include "frontend/Actions.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "frontend/RunState.h"

// Running Setup and Presetup programs, the Delete command, shortcuts and the remembered
// destinations are the next step of the front end and not built yet: these entry points do
// nothing, so a script that uses them extracts but its actions do not happen.
void runSetupProgram(char*, bool) {}
void deleteMatching(const char*) {}
void placeShortcut(const ShortcutRequest&) {}
void rememberDestination(const char*) {}
void recallDestination(char*) {}

void removeTempFolder() {
  RunState& state = runState();
  if (state.TempQuestionDeclined || state.TempFolder[0] == 0) return;
  // Only the folder this run created (and filled) is removed, never whatever folder happens
  // to be current.
  char parent[kPathCapacity];
  std::strcpy(parent, state.TempFolder);
  if (char* slash = std::strrchr(parent, '\\')) {
    *slash = 0;
    if (slash == parent || slash[-1] == ':') std::strcat(parent, "\\");
    SetCurrentDirectoryA(parent);
  }
  char from[kPathCapacity + 2];
  std::memset(from, 0, sizeof from);
  std::strcpy(from, state.TempFolder);  // the list ends with two zeros
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&operation);
  state.TempFolder[0] = 0;
}
