// The next-volume dialog: the name of the volume looked for, to correct or to browse for.
#include <windows.h>

#include "DialogIds.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

INT_PTR CALLBACK volumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_VOLUME_NAME, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
      switch (LOWORD(wParam)) {
        case IDC_VOLUME_BROWSE: {
          char chosen[kPathCapacity];
          copyTerminated(chosen, name, sizeof chosen);
          char pattern[kPathCapacity];
          copyTerminated(pattern, pointToName(name), sizeof pattern);
          if (openFileDialog(dialog, resourceText(TextNextVolume), chosen, false, pattern))
            SetDlgItemTextA(dialog, IDC_VOLUME_NAME, chosen);
          return TRUE;
        }
        case IDOK:
          GetDlgItemTextA(dialog, IDC_VOLUME_NAME, name, kPathCapacity);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

}  // namespace

bool askNextVolume(char* name) {
  // A dialog that cannot be made answers Cancel: the volume is reported missing instead of
  // being looked for again and again.
  return runDialog("ASKNEXTVOL", frontEnd().startDialog, volumeDialogProc, name) == 1;
}
