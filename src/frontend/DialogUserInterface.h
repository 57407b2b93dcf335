// The start dialog as the core's user interface: the coloured message log in the text area,
// the progress bar, the prompts and the fatal end display.
#pragma once

#include "platform/UserInterface.h"

// Puts the log lines that wait for their batch into the log now.
void flushLog();
// Scrolls the log so that its first error line is the top one (nothing without one); the
// waiting lines go in first.
void scrollLogToFirstError();

class DialogUserInterface final : public UserInterface {
 public:
  void appendLogLine(const char* text, bool isError) override;
  void pumpOneMessage() override;
  void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) override;
  ReplaceChoice askReplace(char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool askPassword(PasswordPurpose purpose, const char* name, char* password,
                   size_t capacity) override;
  bool askNextVolume(char* name) override;
  bool askRetryWrite(const char* name) override;
  void showFatalEnd(int code) override;
};
