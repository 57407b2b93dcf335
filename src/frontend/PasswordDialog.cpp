// The password dialog: a file's password, or the archive's header password.
#include <windows.h>

#include <cstring>

#include "DialogIds.h"
#include "crypto/SecureWipe.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

// Overwrites the edit's own text before the control goes, so the typed password does not
// linger in the freed memory of the dialog.
void wipeEdit(HWND edit) {
  int length = GetWindowTextLengthA(edit);
  if (length <= 0) return;
  char filler[kPasswordCapacity * 2];
  // The edit limit holds typed text below kPasswordCapacity, so this only matters for longer text
  // that got in some other way; the filler must keep room for its terminator.
  if (length >= static_cast<int>(sizeof filler)) length = sizeof filler - 1;
  std::memset(filler, ' ', static_cast<size_t>(length));
  filler[length] = 0;
  // As long as the password, so that it covers the old characters; emptying the control alone
  // would not be sure to overwrite them.
  SetWindowTextA(edit, filler);
  SetWindowTextA(edit, "");
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, reinterpret_cast<const char*>(lParam));
      // One less than the buffer, which leaves room for the terminator.
      SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, kPasswordCapacity - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        RunState& state = runState();
        // The password must be fetched before the wipe, which leaves only an empty edit.
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, state.PasswordBuffer, kPasswordCapacity);
        state.PasswordBuffer[kPasswordCapacity - 1] = 0;
        wipeEdit(GetDlgItem(dialog, IDC_PASSWORD_EDIT));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        wipeEdit(GetDlgItem(dialog, IDC_PASSWORD_EDIT));
        // The 0 is what askPassword takes for the user's own cancel.
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Tries the switch field, then a password already in the dialog's buffer, and only then asks. An
// empty entry returns false and leaves the switch field alone, so the next call asks again.
bool askPassword(PasswordPurpose purpose, const char* name, char* password, size_t capacity) {
  RunState& state = runState();
  if (capacity == 0) return false;
  password[0] = 0;
  if (state.PasswordSwitch[0] != 0) {
    copyTerminated(password, state.PasswordSwitch,
                   capacity < kPasswordCapacity ? capacity : kPasswordCapacity);
    return password[0] != 0;
  }
  if (state.PasswordBuffer[0] == 0) {
    HWND owner = frontEnd().startDialog;
    // For headers a missing or hidden start window is not used as owner; for other purposes it is
    // passed as it stands.
    if (purpose == PasswordPurpose::Headers && (owner == nullptr || !IsWindowVisible(owner)))
      owner = nullptr;
    INT_PTR result =
        runDialog("GETPASSWORD1", owner, passwordDialogProc, name != nullptr ? name : "");
    if (result != 1) {
      secureWipe(state.PasswordBuffer, sizeof state.PasswordBuffer);
      // Only a cancel stops the run; another result, such as a dialog that failed, just yields no
      // password.
      if (result == 0) runSignals().StopState = StopRequest::Stop;
      return false;
    }
  }
  copyTerminated(password, state.PasswordBuffer,
                 capacity < kPasswordCapacity ? capacity : kPasswordCapacity);
  // Later files (and an elevated restart) take it from the switch field; the dialog's copy
  // is not needed any more.
  if (password[0] != 0)
    copyTerminated(state.PasswordSwitch, state.PasswordBuffer, kPasswordCapacity);
  // Comes last, since both copies above read from this buffer.
  secureWipe(state.PasswordBuffer, sizeof state.PasswordBuffer);
  return password[0] != 0;
}
