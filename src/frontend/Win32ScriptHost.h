// The SFX script's view of the system and of the start dialog.
#pragma once

#include "frontend/ScriptHost.h"

// Declares the Windows side of the script's host calls: environment and folder lookups, file,
// program and shortcut work, and the start dialog's caption, destination and questions. The class
// holds no data of its own, so the dialog methods take their window as an argument on each call,
// and looked-up paths go into buffers the caller owns.
class Win32ScriptHost final : public ScriptHost {
 public:
  void expandEnvironment(const char* text, char* out, size_t capacity) override;
  bool isLeadByte(unsigned char byte) override;
  void outOfMemory() override;

  void setCaption(void* window, const char* text) override;
  void setDestination(void* window, const char* path) override;
  void addDestinationChoice(void* window, const char* path) override;
  bool askYesNo(void* window, const char* question, const char* caption) override;
  void endDialog(void* window, int result) override;

  void programFilesDir(char* out, size_t capacity) override;
  void tempPath(char* out, size_t capacity) override;
  int createFreshFolder(const char* path) override;
  void removeEmptyFolder(const char* path) override;
  bool fileExists(const char* name) override;

  void recallDestination(char* path) override;
  void runSetupProgram(char* command, bool beforeExtraction) override;
  void deleteMatching(const char* mask) override;
  void placeShortcut(const ShortcutRequest& request) override;
};
