// The process-wide keeper of the run's outcome: the exit code with its precedence rule, the
// standard failure reports, the fatal exit and the wait point.
#pragma once

#include <cstddef>
#include <cstdint>

enum ExitCode : int {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  ChecksumError = 3,
  WriteError = 5,
  OpenError = 6,
  OutOfMemory = 8,
  CreateError = 9,
  UserBreak = 255,
};

class ErrorReporter {
 public:
  // Sets the exit code to 0 (the CRC table needs no building: it is made on first use).
  void resetErrors();
  // 1 and 255 only over 0, 2 only over 0 or 1, every other code always.
  void raiseExitCode(int code);
  int exitCode() const { return exitCode_; }

  // Closes every open file (deleting half-written outputs), shows the front end's end display
  // and ends the process with code.
  [[noreturn]] void fatalExit(int code);

  [[noreturn]] void reportOutOfMemory();
  void reportOpenFailure(const char* name);
  void reportCreateFailure(const char* name);
  [[noreturn]] void reportReadFailure(const char* name);
  [[noreturn]] void reportWriteFailure(const char* name);
  [[noreturn]] void reportSeekFailure(const char* name);
  [[noreturn]] void reportCloseFailure(const char* name);

  // Honours a stop request and keeps the window responsive; inactive for the first 100 ms.
  void waitPoint();

 private:
  int exitCode_ = 0;
  bool waitStarted_ = false;
  uint32_t waitStartTick_ = 0;
};

ErrorReporter& errorReporter();

// Memory from the process heap; a failed request is fatal (exit code 8). Never returns null.
void* allocOrDie(size_t size);
