// The start dialog and the run flow inside it: initialisation (comment, script stages,
// license, introduction, silent start), Install (destination check, elevated restart,
// extraction, outcome), Cancel, Browse and the end display after a fatal error.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/Actions.h"
#include "frontend/CoreLinks.h"
#include "frontend/DialogUserInterface.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "frontend/SafeLibraries.h"
#include "frontend/SfxScript.h"
#include "frontend/Win32ScriptHost.h"
#include "html/HtmlViewer.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/System.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

constexpr DWORD RichEditStyle = 0x50A10844;  // child, visible, border, v-scroll, tab stop,
                                             // multi-line, auto v-scroll, read-only
constexpr UINT AutoCompleteFileSystemOnly = 0x10;

bool isNtFamily() { return ntMajorVersion() != 0; }

// The plain edit of the template gives way to a rich edit for the coloured log; without
// the rich edit library the plain edit stays.
void replaceTextArea(HWND dialog) {
  HWND edit = GetDlgItem(dialog, ItemTextArea);
  if (edit == nullptr) return;
  RECT r;
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  HWND rich = CreateWindowExA(0, "RichEdit", "", RichEditStyle, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(ItemTextArea)),
                              frontEnd().module, nullptr);
  if (rich == nullptr) return;
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
}

void enableAutoComplete(HWND window) {
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  static bool looked = false;
  static AutoCompleteFn autoComplete = nullptr;
  if (ntMajorVersion() < 5) return;
  if (!looked) {
    looked = true;
    // only when the library is in the process already: the module never loads it itself
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  char className[80];
  if (GetClassNameA(window, className, sizeof className) == 0 ||
      lstrcmpiA(className, "EDIT") != 0) {
    window = FindWindowExA(window, nullptr, "EDIT", nullptr);
    if (window == nullptr) return;
  }
  autoComplete(window, AutoCompleteFileSystemOnly);
}

bool browseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = shellAllocator();
  if (allocator == nullptr) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | 0x40;  // new dialog style
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list == nullptr) return false;
  char chosen[MAX_PATH];
  bool ok = SHGetPathFromIDListA(list, chosen) != FALSE;
  allocator->Free(list);
  if (ok) copyTerminated(path, chosen, kPathCapacity);
  return ok;
}

void showHtml(HWND dialog, const char* html) {
  FrontEnd& fe = frontEnd();
  HWND area = GetDlgItem(dialog, ItemTextArea);
  if (fe.startViewer && area) fe.startViewer->show(fe.module, area, html);
}

void showIntroduction(HWND dialog) {
  char intro[8 * ResourceTextSize];
  intro[0] = 0;
  for (int id = TextIntroFirst; id <= TextIntroLast; ++id) {
    std::strcat(intro, " ");
    std::strcat(intro, resourceText(id));
  }
  if (runState().SilentMode == SilentOff) showHtml(dialog, intro);
}

void setInstallButtonToClose(HWND dialog) {
  if (dialog) SetDlgItemTextA(dialog, IDOK, resourceText(TextClose));
}

// A package whose headers are damaged or cut short (the log says which) is not installed, and
// its script does not run: no licence, no questions, no files. The dialog ends as after a fatal
// error, with Close instead of Install and the exit code the reports raised; a silent run ends
// at once.
void refuseDamagedPackage(HWND dialog) {
  RunState& state = runState();
  state.FatalEnd = true;
  state.CloseOnNextPress = true;
  setInstallButtonToClose(dialog);
  EnableWindow(GetDlgItem(dialog, ItemBrowse), FALSE);
  EnableWindow(GetDlgItem(dialog, ItemDestination), FALSE);
  scrollLogToFirstError();
  if (state.SilentMode != SilentOff) {
    runSignals().StopState = StopRequest::Close;
    EndDialog(dialog, 0);
    return;
  }
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
}

void initialiseDialog(HWND dialog) {
  FrontEnd& fe = frontEnd();
  RunState& state = runState();
  fe.startDialog = dialog;
  if (fe.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(fe.icon));
  showSideBitmap(dialog, ItemBitmap);
  replaceTextArea(dialog);
  fe.logArea = GetDlgItem(dialog, ItemTextArea);
  fe.progressBar = GetDlgItem(dialog, ItemProgress);

  if (state.DestinationSwitch[0] != 0) {
    SetDlgItemTextA(dialog, ItemDestination, state.DestinationSwitch);
  } else {
    char current[kPathCapacity];
    if (GetCurrentDirectoryA(sizeof current, current) - 1 < sizeof current - 1)
      SetDlgItemTextA(dialog, ItemDestination, current);
  }
  enableAutoComplete(GetDlgItem(dialog, ItemDestination));

  state.LogStarted = false;
  errorReporter().resetErrors();
  readModuleComment(state);
  if (state.PackageDamaged) {
    refuseDamagedPackage(dialog);
    return;
  }

  Win32ScriptHost host;
  bool haveComment = state.CommentLength > 0 && state.CommentText != nullptr;
  if (haveComment) applyScript(host, state, dialog, state.CommentText, kStageFlags);
  if (!state.LogStarted) showIntroduction(dialog);
  if (haveComment) {
    applyScript(host, state, dialog, state.CommentText, kStageDialogText);
    if (state.ScriptText != nullptr) {
      if (state.SilentMode == SilentOff) showHtml(dialog, state.ScriptText);
      std::free(state.ScriptText);
      state.ScriptText = nullptr;
    }
    if (state.SilentMode != SilentHidden && runLicenseDialog() == 0) {
      runSignals().StopState = StopRequest::Stop;
      EndDialog(dialog, 0);
      return;
    }
    applyScript(host, state, dialog, state.CommentText, kStageTempFolder);
  }

  if (state.SilentMode == SilentProgress) EnableWindow(GetDlgItem(dialog, ItemDestination), FALSE);
  if (state.TempMode) {
    EnableWindow(GetDlgItem(dialog, ItemBrowse), FALSE);
    EnableWindow(GetDlgItem(dialog, ItemDestination), FALSE);
  }
  if (state.SilentMode != SilentOff && runSignals().StopState == StopRequest::None) {
    if (state.SilentMode == SilentHidden)
      installCommand(dialog);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  if (state.FatalEnd) setInstallButtonToClose(dialog);
}

// Starts the module again with the "runas" verb for a destination this account may not
// write. True when the elevated copy runs.
bool restartElevated(const char* destination) {
  RunState& state = runState();
  char* parameters = static_cast<char*>(std::malloc(4 * kPathCapacity));
  if (parameters == nullptr) return false;
  std::snprintf(parameters, 4 * kPathCapacity, "-el -s2 \"-d%s\" \"-p%s\" \"-sp%s\"", destination,
                state.PasswordSwitch, state.SetupParameters);
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = frontEnd().startDialog;
  info.lpVerb = "runas";
  info.lpFile = state.ModuleName;
  info.lpParameters = parameters;
  info.lpDirectory = ".";
  info.nShow = SW_SHOWNORMAL;
  bool started = ShellExecuteExA(&info) != FALSE;
  // the parameters held the password
  SecureZeroMemory(parameters, 4 * kPathCapacity);
  std::free(parameters);
  if (!started || info.hProcess == nullptr) return false;
  WaitForInputIdle(info.hProcess, 10000);
  Sleep(500);
  state.ElevatedProcess = info.hProcess;
  return true;
}

// Creates the destination, makes it current and proves it writable. False when it cannot
// be used; denied then tells whether more rights would help.
bool prepareDestination(const char* destination, bool* denied) {
  RunState& state = runState();
  *denied = false;
  if (!createPath(destination, nullptr, false)) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) *denied = true;
  }
  if (!SetCurrentDirectoryA(destination)) {
    if (GetLastError() == ERROR_ACCESS_DENIED) *denied = true;
    return false;
  }
  if (isNtFamily() && !state.NoElevation) {
    char checkName[64];
    std::snprintf(checkName, sizeof checkName, "__tmp_vok_sfx_access_check_%lu",
                  static_cast<unsigned long>(GetTickCount()));
    HANDLE check = CreateFileA(checkName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    if (check == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_ACCESS_DENIED) *denied = true;
      return false;
    }
    CloseHandle(check);
    DeleteFileA(checkName);
  }
  return true;
}

void showOutcome(HWND dialog) {
  RunState& state = runState();
  state.CloseOnNextPress = true;
  setInstallButtonToClose(dialog);
  // The focus on the Close button: on the log, the dialog would select all of its text.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
  int text;
  switch (errorReporter().exitCode()) {
    case CreateError: text = TextSomeFilesNotCreated; break;
    case ChecksumError: text = TextSomeFilesDamaged; break;
    default: text = TextErrorsOccurred; break;
  }
  scrollLogToFirstError();
  showErrorBox(resourceText(text), MB_ICONWARNING);
}

void cancelCommand(HWND dialog) {
  RunState& state = runState();
  if (state.Extracting) runSignals().StopState = StopRequest::Stop;
  if (!state.Extracting || runSignals().ErrorCount == 0) {
    runSignals().StopState = StopRequest::Close;
    EndDialog(dialog, 0);
  }
}

void browseCommand(HWND dialog) {
  char path[kPathCapacity];
  if (browseForFolder(dialog, resourceText(TextChooseFolder), path))
    SetDlgItemTextA(dialog, ItemDestination, path);
}

}  // namespace

FrontEnd& frontEnd() {
  static FrontEnd fe;
  return fe;
}

void pumpOneWindowMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

void showErrorBox(const char* text, UINT icon) {
  MessageBoxA(frontEnd().startDialog, text, resourceText(TextError), icon | MB_OK);
}

void installCommand(HWND dialog) {
  RunState& state = runState();
  RunSignals& signals = runSignals();
  char destination[kPathCapacity];
  destination[0] = 0;
  GetDlgItemTextA(dialog, ItemDestination, destination, sizeof destination);

  if (state.CloseOnNextPress) {
    if (state.FatalEnd) signals.StopState = StopRequest::Close;
    EndDialog(dialog, 1);
    return;
  }
  if (state.FatalEnd) {
    signals.StopState = StopRequest::Close;
  } else {
    HWND area = GetDlgItem(dialog, ItemTextArea);
    if (signals.ErrorCount == 0) SetWindowTextA(area, "");
    SetFocus(area);

    bool denied = false;
    if (!prepareDestination(destination, &denied)) {
      if (state.NoElevation) denied = false;
      if (!denied || !restartElevated(destination)) {
        errorReporter().raiseExitCode(Warning);
        char text[kPathCapacity + ResourceTextSize + 8];
        std::snprintf(text, sizeof text, "\"%s\"\n%s", destination,
                      resourceText(TextFolderNotAccessible));
        showErrorBox(text, MB_ICONWARNING);
        signals.ErrorCount++;
      }
      EndDialog(dialog, 0);
      return;
    }

    rememberDestination(destination);
    state.Extracting = true;
    EnableWindow(GetDlgItem(dialog, ItemBrowse), FALSE);
    EnableWindow(GetDlgItem(dialog, ItemDestination), FALSE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);

    // A silent start with progress issues Install before the dialog was first painted: the
    // whole dialog (bitmap, labels, Cancel) is drawn before the extraction keeps it busy.
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    Win32ScriptHost host;
    applyScript(host, state, dialog, state.CommentText, kStagePresetup);
    applyScript(host, state, dialog, state.CommentText, kStageDelete);
    runExtraction(state);
    applyScript(host, state, dialog, state.CommentText, kStageShortcut);
    if (signals.StopState == StopRequest::None && signals.ErrorCount == 0 &&
        state.ElevatedProcess == nullptr)
      applyScript(host, state, nullptr, state.CommentText, kStageSetup);

    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    state.Extracting = false;
  }
  if (signals.ErrorCount > 0 && signals.StopState == StopRequest::None) {
    showOutcome(dialog);
    return;
  }
  EndDialog(dialog, 1);
}

void fatalEndDisplay() {
  RunState& state = runState();
  HWND dialog = frontEnd().startDialog;
  state.CloseOnNextPress = true;
  setInstallButtonToClose(dialog);
  state.Extracting = false;
  state.FatalEnd = true;
  if (dialog && IsWindow(dialog)) {
    // A fatal exit during the extraction finds the button disabled for the run; the user must
    // be able to press Close.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    scrollLogToFirstError();
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (state.CommentLength == 0 && !state.LogStarted) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    MSG message;
    while (runSignals().StopState != StopRequest::Close &&
           GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (!IsDialogMessageA(dialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }
  if (state.TempMode) removeTempFolder();
  wipePasswords(state);
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      initialiseDialog(dialog);
      // The template is not visible by itself, so that a silent run, which ends inside the
      // initialisation, never maps the window (unmapping it again can cost seconds); every
      // other run shows it here, as the visible style would have right after this message.
      // A silent run of a damaged package has ended inside the initialisation as well.
      if (runState().SilentMode == SilentOff ||
          (runState().SilentMode != SilentHidden && !runState().PackageDamaged))
        ShowWindow(dialog, SW_SHOWNORMAL);
      // a run inside the initialisation has placed the focus already
      return runState().CloseOnNextPress ? FALSE : TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: installCommand(dialog); return TRUE;
        case IDCANCEL: cancelCommand(dialog); return TRUE;
        case ItemBrowse: browseCommand(dialog); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}
