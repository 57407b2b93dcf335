#include "frontend/DialogUserInterface.h"

#include <windows.h>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <richedit.h>

#include "frontend/FrontEnd.h"
#include "frontend/Progress.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "html/HtmlViewer.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

// The visual line of the log where its first error line starts; -1 while there is none.
int FirstErrorLine = -1;

// The first line turns the text area into the log: the HTML text goes, the area is emptied.
void startLog(HWND dialog, HWND area) {
  RunState& state = runState();
  if (state.LogStarted) return;
  if (frontEnd().startViewer) frontEnd().startViewer->destroyWindow();
  ShowWindow(area, SW_SHOW);
  SendMessageA(area, EM_SETSEL, 0, -1);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  state.LogStarted = true;
  FirstErrorLine = -1;
  (void)dialog;
}

void setSelectionFormat(HWND area, CHARFORMATA& format) {
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

HWND logArea() {
  const FrontEnd& fe = frontEnd();
  return fe.startDialog ? fe.logArea : nullptr;
}

// Appends text (one or more lines, each ending in a line break) at the end of the log, dark
// red and bold for an error line.
void insertLogText(HWND area, const char* text, bool isError) {
  const LPARAM end = 100000000;
  SendMessageA(area, EM_SETSEL, end, end);
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  SendMessageA(area, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = RGB(160, 0, 0);
    format.dwMask |= CFM_COLOR;
  }
  setSelectionFormat(area, format);
  // Every line ends with a line break, so the new text starts on the last (empty) line.
  if (isError && FirstErrorLine < 0)
    FirstErrorLine = static_cast<int>(SendMessageA(area, EM_GETLINECOUNT, 0, 0)) - 1;
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  if (!isError) return;
  SendMessageA(area, EM_SETSEL, end, end);
  format.dwEffects |= CFE_AUTOCOLOR;
  format.dwEffects &= ~CFE_BOLD;
  setSelectionFormat(area, format);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

// Plain lines collect here and go into the log together: a rich edit control pays for every
// insertion (a layout, a redraw, a selection), which made the log the slowest part of
// extracting many small files. Every line is kept; a batch waits at most FlushInterval ms
// while lines keep coming, and leaves at once before an error line, a question or the outcome.
constexpr size_t PendingCapacity = 16384;
constexpr DWORD FlushInterval = 100;
char Pending[PendingCapacity];
size_t PendingLength = 0;
DWORD PendingSince = 0;

// A run without a window (silent, hidden) may never show its log: the plain lines are held
// here and laid out only when the dialog is to show them (a fatal end, the outcome of a run
// with errors) or when the held text reaches the control's own limit of text. Laying out a
// log nobody sees cost about 8 % of a silent install of many small files.
constexpr size_t HeldLimit = 0x400000;
char* Held = nullptr;
size_t HeldLength = 0;
size_t HeldCapacity = 0;

bool holdingLog() { return runState().SilentMode == SilentHidden; }

void insertHeld(HWND area) {
  if (HeldLength == 0) return;
  Held[HeldLength] = 0;
  HeldLength = 0;
  insertLogText(area, Held, false);
}

// Appends the text to the held lines; false when there is no room for it (then the caller
// puts the held lines and the text into the log).
bool hold(const char* text, size_t length) {
  if (HeldLength + length + 1 > HeldCapacity) {
    if (HeldLength + length + 1 > HeldLimit) return false;
    size_t capacity = HeldCapacity == 0 ? 65536 : HeldCapacity;
    while (capacity < HeldLength + length + 1) capacity *= 2;
    if (capacity > HeldLimit) capacity = HeldLimit;
    char* grown = static_cast<char*>(std::realloc(Held, capacity));
    if (grown == nullptr) return false;
    Held = grown;
    HeldCapacity = capacity;
  }
  std::memcpy(Held + HeldLength, text, length);
  HeldLength += length;
  return true;
}

void moveToLog(bool evenHeld) {
  HWND area = logArea();
  if (PendingLength > 0) {
    Pending[PendingLength] = 0;
    const size_t length = PendingLength;
    PendingLength = 0;
    if (!evenHeld && holdingLog() && hold(Pending, length)) return;
    if (area) insertHeld(area);
    if (area) insertLogText(area, Pending, false);
  }
  if (evenHeld && area) insertHeld(area);
}

bool batchIsDue() { return PendingLength > 0 && GetTickCount() - PendingSince >= FlushInterval; }

}  // namespace

void flushLog() { moveToLog(false); }

void DialogUserInterface::appendLogLine(const char* text, bool isError) {
  HWND dialog = frontEnd().startDialog;
  HWND area = logArea();
  if (area == nullptr) return;
  startLog(dialog, area);

  if (isError) {
    moveToLog(true);
    insertLogText(area, text, true);
    return;
  }
  const size_t length = std::strlen(text);
  if (PendingLength + length + 3 > PendingCapacity) flushLog();
  if (length + 3 > PendingCapacity) {
    moveToLog(true);
    insertLogText(area, text, false);
    insertLogText(area, "\r\n", false);
    return;
  }
  if (PendingLength == 0) PendingSince = GetTickCount();
  std::memcpy(Pending + PendingLength, text, length);
  std::memcpy(Pending + PendingLength + length, "\r\n", 2);
  PendingLength += length + 2;
  if (batchIsDue()) flushLog();
}

void scrollLogToFirstError() {
  moveToLog(true);
  HWND area = logArea();
  if (area == nullptr || FirstErrorLine < 0) return;
  int first = static_cast<int>(SendMessageA(area, EM_GETFIRSTVISIBLELINE, 0, 0));
  SendMessageA(area, EM_LINESCROLL, 0, FirstErrorLine - first);
}

// The core asks for a message at every block once a run has lasted 100 ms, dozens of times per
// small file. Every look at the queue is a round trip to the window system (under Wine also a
// look at the display connection and, with nothing there, a yield of the processor): while
// files are extracted the queue is looked at every 10 ms, about as often as the clock of
// Windows itself ticks (Wine's ticks every millisecond); otherwise (a page loading into the
// HTML viewer) once per tick.
void DialogUserInterface::pumpOneMessage() {
  constexpr DWORD ExtractingLookInterval = 10;
  static DWORD lastLook = 0;
  const DWORD now = GetTickCount();
  if (now - lastLook < (runState().Extracting ? ExtractingLookInterval : 1)) return;
  lastLook = now;
  pumpOneWindowMessage();
}

void DialogUserInterface::reportProgress(int64_t total, int64_t done, int64_t, int64_t) {
  if (batchIsDue()) flushLog();
  const FrontEnd& fe = frontEnd();
  if (fe.startDialog == nullptr || fe.progressBar == nullptr) return;
  // Reported for every block read; the bar is told only when its position changes.
  static HWND shownBar = nullptr;
  static int shownPercent = -1;
  const int percent = progressPercent(total, done);
  if (fe.progressBar == shownBar && percent == shownPercent) return;
  shownBar = fe.progressBar;
  shownPercent = percent;
  SendMessageA(fe.progressBar, PBM_SETPOS, percent, 0);
}

ReplaceChoice DialogUserInterface::askReplace(char* name, uint32_t newSize, uint32_t newDosTime) {
  flushLog();
  return ::askReplace(name, newSize, newDosTime);
}

bool DialogUserInterface::askPassword(PasswordPurpose purpose, const char* name, char* password,
                                      size_t capacity) {
  flushLog();
  return ::askPassword(purpose, name, password, capacity);
}

bool DialogUserInterface::askNextVolume(char* name) {
  flushLog();
  return ::askNextVolume(name);
}

bool DialogUserInterface::askRetryWrite(const char* name) {
  flushLog();
  char text[1024];
  formatText(text, sizeof text, resourceText(TextWriteError), name);
  return MessageBoxA(frontEnd().startDialog, text, resourceText(TextError),
                     MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void DialogUserInterface::showFatalEnd(int) {
  flushLog();
  fatalEndDisplay();
}
