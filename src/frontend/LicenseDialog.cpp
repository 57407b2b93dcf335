// The license dialog: the script's License text, accepted or declined before the start dialog.
#include <windows.h>

#include <cstdlib>

#include "DialogIds.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "frontend/SfxScript.h"
#include "frontend/Win32ScriptHost.h"
#include "html/HtmlViewer.h"

namespace {

// The hook runs ahead of the switch, so at WM_INITDIALOG the texts are translated and the controls
// scaled before the bitmap is fitted to its control. The dialog's result is 1 for accepted and 0
// for declined.
INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  RunState& state = runState();
  switch (message) {
    case WM_INITDIALOG: {
      FrontEnd& fe = frontEnd();
      showSideBitmap(dialog, IDC_LICENSE_BITMAP);
      if (fe.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fe.icon));
      Win32ScriptHost host;
      applyScript(host, state, dialog, state.CommentText, kStageLicense);
      // Without a license text once the script's license stage has run, the dialog ends as
      // accepted. EndDialog inside WM_INITDIALOG closes it before it is ever shown.
      if (state.LicenseText == nullptr) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (fe.licenseViewer)
        fe.licenseViewer->show(fe.module, GetDlgItem(dialog, IDC_LICENSE_TEXT), state.LicenseText);
      else
        SetDlgItemTextA(dialog, IDC_LICENSE_TEXT, state.LicenseText);
      std::free(state.LicenseText);
      state.LicenseText = nullptr;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      // Escape and the close box reach a dialog procedure as IDCANCEL as well, so they decline.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

int runLicenseDialog() {
  INT_PTR result = runDialogTemplate("LICENSEDLG", nullptr, licenseDialogProc, 0);
  // A dialog that cannot be created at all counts as accepted, as without a license.
  return result == 0 ? 0 : 1;
}
