// The module's entry: start-up, the modal start dialog, and the shut-down that ends the
// process with the error handler's exit code.
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <cstring>

#include "frontend/Actions.h"
#include "frontend/CommandLine.h"
#include "frontend/DialogUserInterface.h"
#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/RunState.h"
#include "frontend/SafeLibraries.h"
#include "html/HtmlViewer.h"
#include "platform/ErrorReporter.h"
#include "platform/Strings.h"
#include "platform/System.h"
#include "platform/UserInterface.h"

namespace {

DialogUserInterface gDialogUi;

void setChildEnvironment(RunState& state) {
  const char* commandLine = GetCommandLineA();
  if (commandLine != nullptr) {
    parseCommandLine(commandLine, state);
    // The programs the module starts inherit "sfxcmd"; the password stays with the module.
    size_t size = std::strlen(commandLine) + 1;
    char* forChildren = static_cast<char*>(std::malloc(size));
    if (forChildren != nullptr) {
      commandLineWithoutPasswords(commandLine, forChildren, size);
      SetEnvironmentVariableA("sfxcmd", forChildren);
      std::free(forChildren);
    }
  }
  GetModuleFileNameA(nullptr, state.ModuleName, kPathCapacity);
  state.ModuleName[kPathCapacity - 1] = 0;
  SetEnvironmentVariableA("sfxname", state.ModuleName);
  if (ntMajorVersion() != 0) {
    GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(state.ModuleNameW), kPathCapacity);
    state.ModuleNameW[kPathCapacity - 1] = 0;
  }
}

[[noreturn]] void shutDown(FrontEnd& fe, RunState& state) {
  fe.startDialog = nullptr;
  fe.logArea = fe.progressBar = nullptr;
  delete fe.startViewer;
  delete fe.licenseViewer;
  fe.startViewer = fe.licenseViewer = nullptr;
  unloadUiLibraries();
  if (state.TempMode) removeTempFolder();
  wipePasswords(state);
  if (state.CommentLength > 0) std::free(state.CommentText);
  state.CommentText = nullptr;
  state.CommentLength = 0;
  if (fe.icon) DestroyIcon(fe.icon);
  if (fe.bitmap) DeleteObject(fe.bitmap);

  RunSignals& signals = runSignals();
  if (errorReporter().exitCode() == Success && signals.StopState != StopRequest::None)
    errorReporter().raiseExitCode(UserBreak);
  signals.StopState = StopRequest::Close;
  if (HANDLE elevated = static_cast<HANDLE>(state.ElevatedProcess)) {
    // the elevated copy does the work now; this one only outlives it for a caller that waits
    while (WaitForSingleObject(elevated, 10) == WAIT_TIMEOUT) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
    CloseHandle(elevated);
  }
  OleUninitialize();
  ExitProcess(static_cast<UINT>(errorReporter().exitCode()));
}

[[noreturn]] void sfxMain(HINSTANCE module) {
  RunState& state = runState();
  FrontEnd& fe = frontEnd();
  fe.module = module;
  OleInitialize(nullptr);
  buildLeadByteTable();
  setChildEnvironment(state);
  fe.icon = LoadIconA(module, MAKEINTRESOURCEA(100));
  fe.bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(101));
  loadUiLibraries();
  loadMessageBlock(state.ModuleName);
  fe.startViewer = new HtmlViewer;
  fe.licenseViewer = new HtmlViewer;
  setUserInterface(&gDialogUi);
  // Everything, the extraction too, happens inside the dialog: when it cannot be made (no
  // display, no desktop) nothing was done, and the run must not end as a success.
  if (runDialogTemplate("STARTDLG", nullptr, startDialogProc, 0) == -1)
    errorReporter().raiseExitCode(FatalError);
  shutDown(fe, state);
}

}  // namespace

int WINAPI WinMain(HINSTANCE module, HINSTANCE, LPSTR, int) {
  // Before anything can load a library.
  restrictLibrarySearch();
  sfxMain(module);
}
