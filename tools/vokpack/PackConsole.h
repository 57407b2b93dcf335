// The packer's console: log lines on the standard streams, a progress line on a terminal.
#pragma once

#include "platform/UserInterface.h"

class PackConsole : public UserInterface {
 public:
  explicit PackConsole(bool progressOnTerminal) : progress_(progressOnTerminal) {}
  void appendLogLine(const char* text, bool isError) override;
  void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) override;
  ReplaceChoice askReplace(char*, uint32_t, uint32_t) override { return ReplaceChoice::Cancel; }
  bool askPassword(PasswordPurpose, const char*, char*, size_t) override { return false; }
  bool askNextVolume(char*) override { return false; }
  bool askRetryWrite(const char*) override { return false; }
  void showFatalEnd(int code) override;
  // Ends a progress line so that the next output starts on a line of its own.
  void finishProgress();

 private:
  bool progress_;
  bool lineOpen_ = false;
  int lastPercent_ = -1;
};
