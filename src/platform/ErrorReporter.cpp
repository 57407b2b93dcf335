// The run's outcome: the exit code with its precedence rule, the standard failure reports, the
// fatal exit and the wait point.
#include "platform/ErrorReporter.h"

#include "platform/DiskFile.h"
#include "platform/Memory.h"
#include "platform/System.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

ErrorReporter& errorReporter() {
  static ErrorReporter reporter;
  return reporter;
}

void ErrorReporter::resetErrors() { exitCode_ = Success; }

void ErrorReporter::raiseExitCode(int code) {
  switch (code) {
    case Warning:
    case UserBreak:
      // A warning or a stop never hides an earlier failure.
      if (exitCode_ == Success) exitCode_ = code;
      break;
    case FatalError:
      if (exitCode_ == Success || exitCode_ == Warning) exitCode_ = code;
      break;
    default: exitCode_ = code; break;
  }
}

void ErrorReporter::fatalExit(int code) {
  // The end display pumps messages; a second failure met from there ends the process at once
  // instead of stacking a second end display on the first.
  static bool ending = false;
  if (ending) exitProcess(code);
  ending = true;
  raiseExitCode(code);
  closeAllOpenFiles();
  if (UserInterface* ui = currentUserInterface()) ui->showFatalEnd(code);
  // The process reports the failure that ended it, even when the stored code ranks higher.
  exitProcess(code);
}

void ErrorReporter::reportOutOfMemory() {
  // Through logError directly: a lack of memory is shown even after a stop request.
  logError(resourceText(TextOutOfMemory));
  fatalExit(OutOfMemory);
}

void ErrorReporter::reportOpenFailure(const char* name) {
  reportError(resourceText(TextCannotOpen), name);
}

void ErrorReporter::reportCreateFailure(const char* name) {
  reportError(resourceText(TextCannotCreate), name);
}

void ErrorReporter::reportReadFailure(const char* name) {
  reportError(resourceText(TextReadError), name);
  fatalExit(FatalError);
}

void ErrorReporter::reportWriteFailure(const char* name) {
  reportError(resourceText(TextWriteError), name);
  fatalExit(WriteError);
}

void ErrorReporter::reportSeekFailure(const char*) { fatalExit(FatalError); }

void ErrorReporter::reportCloseFailure(const char*) {
  reportError(resourceText(TextCloseError));
  fatalExit(FatalError);
}

void ErrorReporter::waitPoint() {
  uint32_t now = tickCount();
  if (!waitStarted_) {
    waitStarted_ = true;
    waitStartTick_ = now;
  }
  if (now - waitStartTick_ <= 100) return;
  if (runSignals().StopState != StopRequest::None) {
    raiseExitCode(UserBreak);
    fatalExit(UserBreak);
  }
  pumpOneMessage();
}

void* allocOrDie(size_t size) {
  void* block = allocate(size);
  if (block == nullptr) errorReporter().reportOutOfMemory();
  return block;
}

void growArrayOutOfMemory() { errorReporter().reportOutOfMemory(); }
