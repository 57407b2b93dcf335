// The front end's process-wide record: what the command line, the SFX script and the dialogs
// decided, read by every front-end piece and finally by the shut-down.
//
// StopState and ErrorCount are not repeated here: the core reads and counts them as well, so
// they live in runSignals() (platform/UserInterface.h), shared by both sides.
#pragma once

#include <cstddef>

enum : size_t {
  kPathCapacity = 1024,  // paths and names: 1023 significant characters
  kPasswordCapacity = 128,
};

// How silently the module runs. A script may give any digit; from 2 on it means a progress
// window, but only exactly 2 also locks the destination field.
enum SilentLevel : int {
  SilentOff = 0,       // the start dialog as usual
  SilentHidden = 1,    // no window at all
  SilentProgress = 2,  // the start dialog shows only the progress
};

struct RunState {
  char ModuleName[kPathCapacity];
  char16_t ModuleNameW[kPathCapacity];  // UTF-16; empty unless the system is of the NT family

  char* CommentText;  // the SFX script source, owned from the dialog's start to shut-down
  int CommentLength;

  SilentLevel SilentMode;
  bool SilentSwitchGiven;
  bool NoElevation;
  char DestinationSwitch[kPathCapacity];
  char PasswordSwitch[kPasswordCapacity];
  char SetupParameters[kPathCapacity];

  int Extracting;
  int CloseOnNextPress;
  int FatalEnd;
  bool LogStarted;
  bool TempMode;
  void* ElevatedProcess;  // process handle of the elevated copy, or null
  char PasswordBuffer[kPasswordCapacity];

  bool OverwriteAll;
  bool SkipAll;
  bool FreshenMode;
  bool UpdateMode;

  bool SaveDestination;
  char ScriptPath[kPathCapacity];
  char* ScriptText;   // HTML for the text area; freed once shown
  char* LicenseText;  // text of the license dialog; freed once shown
  bool TempQuestionDeclined;
  bool PackageDamaged;  // the header check before the start dialog reported damage or a cut
  char TempFolder[kPathCapacity];  // the folder this run made for TempMode, empty if none
};

// Zero at process start, like every static object.
RunState& runState();

// Wipes both password fields; used at every way out of the process.
void wipePasswords(RunState& state);
