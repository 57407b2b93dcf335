// What the SFX script needs from the system and from the dialogs. The script interpreter is
// portable; the module supplies the Win32 host, the tests a scripted one.
#pragma once

#include <cstddef>

// A parsed Shortcut command, ready for the shell.
struct ShortcutRequest {
  int folderId;           // shell special folder: 2 programs, 11 start menu, 7 startup, 16 desktop
  const char* target;     // as written, relative to the destination
  const char* arguments;  // null when there are none
  const char* subFolder;  // empty when none
  const char* description;  // empty when none
  const char* linkName;     // last component, ".lnk" included
  const char* iconFile;     // empty when none
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Replaces %NAME% by the environment; out holds at most capacity - 1 characters.
  virtual void expandEnvironment(const char* text, char* out, size_t capacity) = 0;
  virtual bool isLeadByte(unsigned char) { return false; }
  virtual void outOfMemory() = 0;

  virtual void setCaption(void* window, const char* text) = 0;
  virtual void setDestination(void* window, const char* path) = 0;
  virtual void addDestinationChoice(void* window, const char* path) = 0;
  virtual bool askYesNo(void* window, const char* question, const char* caption) = 0;
  virtual void endDialog(void* window, int result) = 0;

  // The "ProgramFilesDir" setting, empty when unknown.
  virtual void programFilesDir(char* out, size_t capacity) = 0;
  // The system's temporary folder, with or without a final backslash.
  virtual void tempPath(char* out, size_t capacity) = 0;
  // Creates one folder that must not exist yet: 0 created, 1 it exists already, 2 failed.
  virtual int createFreshFolder(const char* path) = 0;
  virtual void removeEmptyFolder(const char* path) = 0;
  virtual bool fileExists(const char* name) = 0;

  // The actions around extraction.
  virtual void recallDestination(char* path) = 0;
  virtual void runSetupProgram(char* command, bool beforeExtraction) = 0;
  virtual void deleteMatching(const char* mask) = 0;
  virtual void placeShortcut(const ShortcutRequest& request) = 0;
};
