// The core side of the message log: formatting, the 1024-byte limit, ErrorCount, the StopState
// rule and the preservation of the system's last-error value. The display belongs to the
// installed UserInterface.
#include "platform/UserInterface.h"

#include <cstdarg>

#include "platform/Strings.h"
#include "platform/System.h"
#include "platform/Texts.h"

namespace {

UserInterface* Installed = nullptr;

// wvsprintfA writes at most 1024 bytes, terminator included; every log line keeps that limit.
constexpr size_t LogLineSize = 1024;

void appendLine(const char* text, bool isError) {
  if (Installed != nullptr) Installed->appendLogLine(text, isError);
}

void logErrorV(const char* format, va_list args) {
  if (format == nullptr) {
    runSignals().ErrorCount++;
    return;
  }
  if (*format == 0) return;
  char line[LogLineSize];
  formatTextV(line, sizeof line, format, args);
  appendLine(line, true);
  runSignals().ErrorCount++;
}

}  // namespace

RunSignals& runSignals() {
  static RunSignals signals;
  return signals;
}

void setUserInterface(UserInterface* ui) { Installed = ui; }
UserInterface* currentUserInterface() { return Installed; }

void logMessage(const char* format, ...) {
  if (format == nullptr) return;
  char line[LogLineSize];
  va_list args;
  va_start(args, format);
  formatTextV(line, sizeof line, format, args);
  va_end(args);
  appendLine(line, false);
}

void logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logErrorV(format, args);
  va_end(args);
}

void reportError(const char* format, ...) {
  if (runSignals().StopState != StopRequest::None || format == nullptr || *format == 0) return;
  // The caller may still want the error of the call that failed: logging must not change it.
  uint32_t savedError = lastSystemError();
  char line[LogLineSize];
  va_list args;
  va_start(args, format);
  formatTextV(line, sizeof line, format, args);
  va_end(args);
  logError("%s", line);
  if (savedError != 0) setLastSystemError(savedError);
}

bool reportFileStart(const char* name, bool skipping) {
  logMessage(resourceText(skipping ? TextSkipping : TextExtracting), name);
  pumpOneMessage();
  return runSignals().StopState == StopRequest::None;
}

void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) {
  if (Installed != nullptr) Installed->reportProgress(total, done, fileSize, fileDone);
  pumpOneMessage();
}

void pumpOneMessage() {
  if (Installed != nullptr) Installed->pumpOneMessage();
}

namespace {

uint32_t QuestionsAsked = 0;

}  // namespace

uint32_t questionsAsked() { return QuestionsAsked; }

bool askPasswordPrompt(PasswordPurpose purpose, const char* name, char* password, size_t capacity) {
  QuestionsAsked++;
  if (Installed == nullptr) return false;
  return Installed->askPassword(purpose, name, password, capacity) && password[0] != 0;
}

bool askNextVolumePrompt(char* name) {
  QuestionsAsked++;
  return Installed != nullptr && Installed->askNextVolume(name);
}

ReplaceChoice askReplacePrompt(char* name, uint32_t newSize, uint32_t newDosTime) {
  QuestionsAsked++;
  if (Installed == nullptr) return ReplaceChoice::Keep;
  return Installed->askReplace(name, newSize, newDosTime);
}

bool askRetryWritePrompt(const char* name) {
  QuestionsAsked++;
  uint32_t savedError = lastSystemError();
  bool retry = Installed != nullptr && Installed->askRetryWrite(name);
  setLastSystemError(savedError);
  return retry;
}
