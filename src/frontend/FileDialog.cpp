// The system's open and save dialogs, and the way every module dialog is run.
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>

#include <cstring>

#include "frontend/FrontEnd.h"
#include "frontend/Localisation.h"
#include "frontend/Prompts.h"
#include "frontend/RunState.h"
#include "frontend/SafeLibraries.h"
#include "platform/Texts.h"

INT_PTR runDialog(const char* templateName, HWND owner, DLGPROC procedure, const void* parameter) {
  return runDialogTemplate(templateName, owner, procedure, reinterpret_cast<LPARAM>(parameter));
}

bool openFileDialog(HWND owner, const char* title, char* file, bool save, const char* pattern) {
  char filter[512];
  size_t n = 0;
  auto add = [&](const char* text) {
    size_t length = std::strlen(text) + 1;
    if (n + length + 1 > sizeof filter) return false;
    std::memcpy(filter + n, text, length);
    n += length;
    return true;
  };
  // A pattern too long for the list is left out rather than written past it.
  if (pattern != nullptr && pattern[0] != 0 &&
      2 * (std::strlen(pattern) + 1) + 64 < sizeof filter) {
    add(pattern);
    add(pattern);
  }
  const char* allFiles = resourceText(TextAllFiles);
  if (!add(allFiles) || !add("*")) {
    n = 0;
    add("*");
    add("*");
  }
  filter[n] = 0;

  char folder[kPathCapacity];
  folder[0] = 0;
  bool hasFolder = std::strchr(file, '\\') != nullptr || std::strchr(file, '/') != nullptr ||
                   std::strchr(file, ':') != nullptr;
  if (!hasFolder) {
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) folder[0] = 0;
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    OPENFILENAMEA info = {};
    info.lStructSize = sizeof info;
    info.hwndOwner = owner;
    info.hInstance = frontEnd().module;
    info.lpstrFilter = filter;
    info.lpstrFile = file;
    info.nMaxFile = kPathCapacity;
    info.lpstrTitle = title;
    info.lpstrInitialDir = folder[0] != 0 ? folder : nullptr;
    info.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    // The common dialogs are looked up at run time: imported, their library (and what it
    // imports in turn) would be searched for beside the module before the search is narrowed.
    using FileDialogFn = BOOL(WINAPI*)(OPENFILENAMEA*);
    using ExtendedErrorFn = DWORD(WINAPI*)();
    auto dialog = reinterpret_cast<FileDialogFn>(
        systemLibraryFunction("comdlg32.dll", save ? "GetSaveFileNameA" : "GetOpenFileNameA"));
    auto extendedError = reinterpret_cast<ExtendedErrorFn>(
        systemLibraryFunction("comdlg32.dll", "CommDlgExtendedError"));
    if (dialog == nullptr) return false;
    BOOL chosen = dialog(&info);
    if (chosen) return true;
    if (extendedError == nullptr || extendedError() != FNERR_INVALIDFILENAME) return false;
    file[0] = 0;  // the dialog refused the name it was given: once more without it
  }
  return false;
}
