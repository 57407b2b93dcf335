#include "frontend/DialogUserInterface.h"

#include <windows.h>
#include <commctrl.h>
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

}  // namespace

void DialogUserInterface::appendLogLine(const char* text, bool isError) {
  HWND dialog = frontEnd().startDialog;
  if (dialog == nullptr) return;
  HWND area = GetDlgItem(dialog, ItemTextArea);
  if (area == nullptr) return;
  startLog(dialog, area);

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
  SendMessageA(area, EM_SETSEL, end, end);
  if (isError) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    setSelectionFormat(area, format);
  }
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void scrollLogToFirstError() {
  HWND dialog = frontEnd().startDialog;
  HWND area = dialog ? GetDlgItem(dialog, ItemTextArea) : nullptr;
  if (area == nullptr || FirstErrorLine < 0) return;
  int first = static_cast<int>(SendMessageA(area, EM_GETFIRSTVISIBLELINE, 0, 0));
  SendMessageA(area, EM_LINESCROLL, 0, FirstErrorLine - first);
}

void DialogUserInterface::pumpOneMessage() { pumpOneWindowMessage(); }

void DialogUserInterface::reportProgress(int64_t total, int64_t done, int64_t, int64_t) {
  HWND dialog = frontEnd().startDialog;
  if (dialog) SendDlgItemMessageA(dialog, ItemProgress, PBM_SETPOS, progressPercent(total, done), 0);
}

ReplaceChoice DialogUserInterface::askReplace(char* name, uint32_t newSize, uint32_t newDosTime) {
  return ::askReplace(name, newSize, newDosTime);
}

bool DialogUserInterface::askPassword(PasswordPurpose purpose, const char* name, char* password,
                                      size_t capacity) {
  return ::askPassword(purpose, name, password, capacity);
}

bool DialogUserInterface::askNextVolume(char* name) { return ::askNextVolume(name); }

bool DialogUserInterface::askRetryWrite(const char* name) {
  char text[1024];
  formatText(text, sizeof text, resourceText(TextWriteError), name);
  return MessageBoxA(frontEnd().startDialog, text, resourceText(TextError),
                     MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void DialogUserInterface::showFatalEnd(int) { fatalEndDisplay(); }
