// The Win32 front end's process-wide handles: the module, its icon and bitmap, the start
// dialog and its log and progress controls once they exist, and the two HTML viewers of the
// start and license dialogs.
#pragma once

#include <windows.h>

#include "DialogIds.h"

class HtmlViewer;

struct FrontEnd {
  HINSTANCE module = nullptr;
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  HWND startDialog = nullptr;  // owner of every prompt and message box
  // Looked up once: the run writes to them for every block and line, and each GetDlgItem
  // lists the dialog's children, which costs a round trip to the window system under Wine.
  HWND logArea = nullptr;
  HWND progressBar = nullptr;
  HtmlViewer* startViewer = nullptr;
  HtmlViewer* licenseViewer = nullptr;
};

FrontEnd& frontEnd();

// The dialog control ids of the start dialog.
enum StartDialogItem : int {
  ItemDestination = IDC_START_DESTINATION,
  ItemBrowse = IDC_START_BROWSE,
  ItemTextArea = IDC_START_TEXT,
  ItemProgress = IDC_START_PROGRESS,
  ItemBitmap = IDC_START_BITMAP,
};

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the Install command as its button does (also from the silent start).
void installCommand(HWND dialog);

// The end display of a fatal exit: the dialog in its Close state until the user closes it.
void fatalEndDisplay();

// Handles one pending window message, if any.
void pumpOneWindowMessage();

// The message box every run-flow message uses: owned by the start dialog, caption "错误".
void showErrorBox(const char* text, UINT icon);
