// The one seam between the core and whatever shows the run to a person.
//
// The core (archive reading, extraction, decoding) never draws, prints or asks anything itself:
// it calls the free functions below, which format the text and hand it to the installed
// UserInterface. The module's dialogs (frontend/), the console of vokx (tools/) and the
// scripted interface of the tests each implement it.
#pragma once

#include <cstddef>
#include <cstdint>

// How far a stop has gone.
enum class StopRequest {
  None,   // running
  Stop,   // the user asked to stop: the extraction winds down and logs no more errors
  Close,  // the module is closing: its message loop ends
};

// Front-end state the core reads or counts. Process-wide, like the module's RunState, whose
// fields of the same names these are.
struct RunSignals {
  StopRequest StopState = StopRequest::None;
  int ErrorCount = 0;  // error lines logged (and errors counted without a text)
};

// The answers to the replace question.
enum class ReplaceChoice : char {
  Replace = 'Y',
  Keep = 'N',
  ReplaceAll = 'A',  // only from interfaces that offer yes-to-all themselves
  Renamed = 'R',     // the new name is in the name buffer
  Cancel = 'C',
};

// What a password is asked for.
enum class PasswordPurpose {
  File = 1,     // a file's data; the name is the file's
  Headers = 2,  // the archive's encrypted headers; the name is the archive's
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
  // Whether the existing file name (1024 bytes) is replaced; with Renamed, name holds the new
  // name.
  virtual ReplaceChoice askReplace(char* name, uint32_t newSize, uint32_t newDosTime) = 0;
  // True with a non-empty password.
  virtual bool askPassword(PasswordPurpose purpose, const char* name, char* password,
                           size_t capacity) = 0;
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

// True with a non-empty password in password.
bool askPasswordPrompt(PasswordPurpose purpose, const char* name, char* password, size_t capacity);
bool askNextVolumePrompt(char* name);
// Keep without an interface.
ReplaceChoice askReplacePrompt(char* name, uint32_t newSize, uint32_t newDosTime);
// A write to the named file failed: true to try again. The system's last error is kept.
bool askRetryWritePrompt(const char* name);
// How many questions the four ask functions have put so far (answered or not): while one is
// open, files may change behind the program's back.
uint32_t questionsAsked();
