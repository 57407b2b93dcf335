// The rename dialog of the replace question: the existing name, and the new one to type.
#include <windows.h>

#include "DialogIds.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "platform/Strings.h"

namespace {

INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      const char* name = reinterpret_cast<const char*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_RENAME_OLD, name);
      SetDlgItemTextA(dialog, IDC_RENAME_NEW, name);
      // the new name is what the user came to type
      SendMessageA(dialog, WM_NEXTDLGCTL,
                   reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_RENAME_NEW)), TRUE);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The whole buffer: a longer new name is not cut into another name.
        char typed[kPathCapacity];
        typed[0] = 0;
        GetDlgItemTextA(dialog, IDC_RENAME_NEW, typed, sizeof typed);
        // An emptied field is no new name: the replace question comes back.
        if (typed[0] == 0) {
          EndDialog(dialog, 0);
          return TRUE;
        }
        char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
        copyTerminated(name, typed, kPathCapacity);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

bool runRenameDialog(HWND owner, char* name) {
  return runDialog("RENAMEDLG", owner, renameDialogProc, name) == 1;
}
