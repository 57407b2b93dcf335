#include "frontend/SafeLibraries.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

namespace {

// Not in the headers of the oldest systems we build for.
constexpr DWORD LoadLibrarySearchSystem32 = 0x00000800;

bool gRestricted = false;
HMODULE gRichEdit1 = nullptr;
HMODULE gRichEdit2 = nullptr;
HMODULE gCommonControls = nullptr;
IMalloc* gShellMalloc = nullptr;
bool gCommonControlsInitialised = false;

template <typename F>
F kernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                : nullptr;
}

}  // namespace

void restrictLibrarySearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  using SetSearchPathModeFn = BOOL(WINAPI*)(DWORD);
  if (auto setDefault = kernelFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories")) {
    gRestricted = setDefault(LoadLibrarySearchSystem32) != FALSE;
  }
  // Takes the current folder out of the search where the flag above is unknown.
  if (auto setDirectory = kernelFunction<SetDllDirectoryFn>("SetDllDirectoryW")) setDirectory(L"");
  // Keeps SearchPath (used by the shell to find programs) from preferring the current folder.
  if (auto setMode = kernelFunction<SetSearchPathModeFn>("SetSearchPathMode"))
    setMode(0x00000001 | 0x00008000);
}

bool librarySearchRestricted() { return gRestricted; }

HMODULE loadSystemLibrary(const char* name) {
  if (gRestricted) return LoadLibraryExA(name, nullptr, LoadLibrarySearchSystem32);
  char path[MAX_PATH + 64];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || n + 1 + std::strlen(name) >= sizeof path) return nullptr;
  path[n++] = '\\';
  std::strcpy(path + n, name);
  // The altered search order looks for the library's own imports beside it first, not beside
  // the module.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* systemLibraryFunction(const char* library, const char* function) {
  HMODULE module = GetModuleHandleA(library);
  if (module == nullptr) module = loadSystemLibrary(library);
  return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
}

void initCommonControlsOnce() {
  if (gCommonControlsInitialised) return;
  // The common controls of version 6 pull in the theme library, which is no protected system
  // name: loaded first from the system folder, it is found there by name and never searched.
  static HMODULE theme = loadSystemLibrary("uxtheme.dll");
  (void)theme;
  if (gCommonControls == nullptr) gCommonControls = loadSystemLibrary("comctl32.dll");
  if (gCommonControls == nullptr) return;
  gCommonControlsInitialised = true;
  using InitFn = void(WINAPI*)();
  // ordinal 17: InitCommonControls, exported by every version
  if (auto init = reinterpret_cast<InitFn>(
          reinterpret_cast<void*>(GetProcAddress(gCommonControls, MAKEINTRESOURCEA(17)))))
    init();
  struct InitEx {
    DWORD size;
    DWORD classes;
  } all = {sizeof(InitEx), 0x7FF};
  using InitExFn = BOOL(WINAPI*)(const InitEx*);
  if (auto initEx = reinterpret_cast<InitExFn>(
          reinterpret_cast<void*>(GetProcAddress(gCommonControls, "InitCommonControlsEx"))))
    initEx(&all);
}

void loadUiLibraries() {
  gRichEdit1 = loadSystemLibrary("riched32.dll");
  gRichEdit2 = loadSystemLibrary("riched20.dll");
  // The common controls stay loaded for the whole run: the module does not import them, so
  // this load is what keeps the progress bar's class registered.
  initCommonControlsOnce();
  if (SHGetMalloc(&gShellMalloc) != S_OK) gShellMalloc = nullptr;
}

void unloadUiLibraries() {
  if (gRichEdit1) FreeLibrary(gRichEdit1);
  if (gRichEdit2) FreeLibrary(gRichEdit2);
  gRichEdit1 = gRichEdit2 = nullptr;
  if (gShellMalloc) gShellMalloc->Release();
  gShellMalloc = nullptr;
}

IMalloc* shellAllocator() { return gShellMalloc; }
