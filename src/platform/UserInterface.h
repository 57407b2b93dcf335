// The one seam between the core and whatever shows the run to a person.
//
// The core (archive reading, extraction, decoding) never draws, prints or asks anything itself:
// it calls the free functions below, which format the text and hand it to the installed
// UserInterface. The module's dialogs (frontend/), the console of vokx (tools/) and the
// scripted interface of the tests each implement it.
#pragma once

#include <cstddef>
#include <cstdint>

// Front-end state the core reads or counts. Process-wide, like the module's RunState, whose
// fields of the same names these are.
struct RunSignals {
  int StopState = 0;   // not 0 once the user asked to stop
  int ErrorCount = 0;  // error lines logged (and errors counted without a text)
};
RunSignals& runSignals();

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // One finished line of the message log, already formatted (at most 1023 bytes).
  virtual void appendLogLine(const char* text, bool isError) = 0;
  // Handles at most one pending window message (nothing to do for a console).
  virtual void pumpOneMessage() {}
  // Progress of the run: total and done bytes of the archive, and the current file's size and
  // the bytes written of it.
  virtual void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) = 0;
  // Writes one answer letter into answer[0]: 'Y' replace, 'N' keep the existing file, 'R' the
  // user gave a new name (now in name, 1024 bytes), 'C' cancel everything.
  virtual void askReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) = 0;
  // purpose 1: the password of a file, name is the file name; purpose 2: the password of
  // encrypted archive headers, name is the archive name. True with a non-empty password.
  virtual bool askPassword(int purpose, const char* name, char* password, size_t capacity) = 0;
  // name is a 1024-byte buffer with the volume looked for; true to try the name it holds now.
  virtual bool askNextVolume(char* name) = 0;
  // A write to the named file failed; true to try again.
  virtual bool askRetryWrite(const char* name) = 0;
  // The end display of a fatal exit: shown after all files are closed, before the process
  // ends with code. Returns when the user has seen it.
  virtual void showFatalEnd(int code) = 0;
};

// Installs the interface the core talks to (not owned). Without one, the calls do nothing and
// every question is answered "no".
void setUserInterface(UserInterface* ui);
UserInterface* currentUserInterface();

// The message log. Formats are printf-style; a formatted line keeps at most 1023 bytes.
void logMessage(const char* format, ...);
// null format: only counts an error; empty format: nothing; otherwise an error line, counted.
void logError(const char* format, ...);
// As logError, but nothing at all while StopState is not 0 or when the format is empty.
void reportError(const char* format, ...);
// The per-entry line: "extracting %s", or "skipping %s" when skipping. False once the user
// has asked to stop.
bool reportFileStart(const char* name, bool skipping);
void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone);
void pumpOneMessage();

// --- The questions the core asks -------------------------------------------------------------
// Without an interface every question is answered "no", as the seam promises.

// Password purposes.
constexpr int PasswordForFile = 1;
constexpr int PasswordForHeaders = 2;

// True with a non-empty password in password.
bool askPasswordPrompt(int purpose, const char* name, char* password, size_t capacity);
bool askNextVolumePrompt(char* name);
// One of "YNARC" (A only from interfaces that offer yes-to-all themselves); N without one.
char askReplacePrompt(char* name, uint32_t newSize, uint32_t newDosTime);
// A write to the named file failed: true to try again. The system's last error is kept.
bool askRetryWritePrompt(const char* name);
