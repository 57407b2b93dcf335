#include "frontend/Prompts.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/RunState.h"
#include "frontend/SfxScript.h"
#include "frontend/Win32ScriptHost.h"
#include "html/HtmlViewer.h"

namespace {

enum LicenseItem : int { LicenseText = 101, LicenseBitmap = 102 };

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  RunState& state = runState();
  switch (message) {
    case WM_INITDIALOG: {
      FrontEnd& fe = frontEnd();
      if (fe.bitmap) SendDlgItemMessageA(dialog, LicenseBitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fe.bitmap));
      if (fe.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fe.icon));
      Win32ScriptHost host;
      applyScript(host, state, dialog, state.CommentText, kStageLicense);
      if (state.LicenseText == nullptr) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (fe.licenseViewer)
        fe.licenseViewer->show(fe.module, GetDlgItem(dialog, LicenseText), state.LicenseText);
      else
        SetDlgItemTextA(dialog, LicenseText, state.LicenseText);
      std::free(state.LicenseText);
      state.LicenseText = nullptr;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int runLicenseDialog() {
  INT_PTR result = DialogBoxParamA(frontEnd().module, "LICENSEDLG", nullptr, licenseDialogProc, 0);
  // A dialog that cannot be created at all counts as accepted, as without a license.
  return result == 0 ? 0 : 1;
}

// The replace, password and next-volume dialogs are the next step of the front end. Until
// they exist, each question is answered without asking in the way that loses nothing: an
// existing file is kept unless the script said otherwise, a password is only what -p or an
// earlier answer gave, and a missing volume stays missing (the extraction reports it).
void askReplace(char* answer, char* name, uint32_t, uint32_t) {
  RunState& state = runState();
  if (state.OverwriteAll) {
    SetFileAttributesA(name, 0);  // a read-only file must not stop its replacement
    answer[0] = 'Y';
    return;
  }
  answer[0] = 'N';
}

bool askPassword(int, const char*, char* password, size_t capacity) {
  RunState& state = runState();
  if (capacity == 0) return false;
  password[0] = 0;
  const char* source = state.PasswordSwitch[0] != 0 ? state.PasswordSwitch : state.PasswordBuffer;
  size_t n = strnlen(source, kPasswordCapacity - 1);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(password, source, n);
  password[n] = 0;
  if (n > 0 && source != state.PasswordSwitch) std::memcpy(state.PasswordSwitch, password, n + 1);
  return n > 0;
}

bool askNextVolume(char*) { return false; }
