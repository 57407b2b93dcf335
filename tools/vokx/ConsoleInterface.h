// The console side of the UI seam for vokx: log lines on standard error, a progress bar when
// standard error is a terminal, and the prompts asked at the terminal (or answered "no" when
// there is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UserInterface.h"

class ConsoleInterface : public UserInterface {
 public:
  enum class ReplacePolicy { Ask, Always, Never };

  explicit ConsoleInterface(ReplacePolicy policy);
  ~ConsoleInterface() override;

  void appendLogLine(const char* text, bool isError) override;
  void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) override;
  ReplaceChoice askReplace(char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool askPassword(PasswordPurpose purpose, const char* name, char* password,
                   size_t capacity) override;
  bool askNextVolume(char* name) override;
  bool askRetryWrite(const char* name) override;
  void showFatalEnd(int code) override;

  // Writes the log lines not written yet and ends a progress bar line, before other output.
  void endProgressLine();

 private:
  void clearProgressBar();
  void flushLog();
  bool batchIsOld();

  ReplacePolicy policy_;
  bool interactive_;
  bool progressOnTerminal_;  // standard error is a terminal: asked once, not per block
  bool progressShown_ = false;
  int lastPercent_ = -1;
  bool skipAll_ = false;
  // Log lines go out in batches: one write for many files' lines, and never later than a
  // moment after the first of them.
  std::string pendingLog_;
  uint32_t pendingSince_ = 0;
  uint32_t callsSinceClock_ = 0;
};
