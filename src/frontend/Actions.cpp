#include "frontend/Actions.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "frontend/ActionPaths.h"
#include "frontend/FrontEnd.h"
#include "frontend/RunState.h"
#include "frontend/SafeLibraries.h"
#include "frontend/SetupCommand.h"
#include "frontend/SfxScript.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/System.h"

namespace {

const char kRememberKey[] = "Software\\Korvex SFX";
constexpr DWORD kReparsePoint = 0x400;

bool isNtFamily() { return ntMajorVersion() != 0; }

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool isReparsePoint(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kReparsePoint) != 0;
}

bool fullPath(const char* name, char* out) {
  char* namePart = nullptr;
  DWORD n = GetFullPathNameA(name, kPathCapacity, out, &namePart);
  return n > 0 && n < kPathCapacity;
}

bool isAbsolute(const char* name) {
  return isDriveLetterPath(name) || name[0] == '\\' || name[0] == '/';
}

// The folders a bare program name (such as "msiexec.exe") may come from: the system's own
// and the absolute entries of PATH, but neither the current folder nor the module's own
// folder, where whoever supplied the download may have placed a file of that name.
bool searchSystemProgram(const char* name, char* out) {
  char moduleFolder[kPathCapacity];
  copyTerminated(moduleFolder, runState().ModuleName, sizeof moduleFolder);
  removeNameFromPath(moduleFolder);

  static char list[8192];
  list[0] = 0;
  size_t used = 0;
  auto add = [&](const char* folder, size_t length) {
    if (length == 0 || !isDriveLetterPath(folder) || folder[2] != '\\') return;
    if (length == std::strlen(moduleFolder) && compareNoCaseN(folder, moduleFolder, length) == 0)
      return;
    if (used + length + 2 >= sizeof list) return;
    if (used > 0) list[used++] = ';';
    std::memcpy(list + used, folder, length);
    used += length;
    list[used] = 0;
  };
  char folder[MAX_PATH + 1];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n > 0 && n < MAX_PATH) add(folder, n);
  n = GetWindowsDirectoryA(folder, MAX_PATH);
  if (n > 0 && n < MAX_PATH) add(folder, n);
  static char path[8192];
  DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  if (length > 0 && length < sizeof path) {
    for (char* p = path; *p != 0;) {
      char* end = std::strchr(p, ';');
      size_t part = end ? static_cast<size_t>(end - p) : std::strlen(p);
      add(p, part);
      p += part;
      if (*p == ';') p++;
    }
  }
  if (used == 0) return false;
  char* namePart = nullptr;
  DWORD found = SearchPathA(list, name, ".exe", kPathCapacity, out, &namePart);
  return found > 0 && found < kPathCapacity;
}

// The full path of the program or document a setup value names, or false when it names
// nothing that may be started: relative names are taken in the destination (the current
// folder), bare names not found there only from the system's folders.
bool resolveProgram(const char* file, bool beforeExtraction, char* out) {
  if (file[0] == 0) return false;
  char withExe[kPathCapacity + 4];
  std::snprintf(withExe, sizeof withExe, "%s.exe", file);
  if (isAbsolute(file)) {
    copyTerminated(out, file, kPathCapacity);
    return !beforeExtraction || exists(file) || exists(withExe);
  }
  if (exists(file)) return fullPath(file, out);
  if (exists(withExe)) return fullPath(withExe, out);
  if (beforeExtraction) return false;  // a Presetup program must be there before anything runs
  if (std::strchr(file, '\\') != nullptr || std::strchr(file, '/') != nullptr) return false;
  return searchSystemProgram(file, out);
}

void quoteFree(char* text) {
  // the name has been taken out of its quotes already; a stray one cannot be part of a path
  for (char* p = text; *p != 0; p++) {
    if (*p == '"') *p = 0;
  }
}

}  // namespace

void waitForProcess(void* process) {
  HANDLE handle = static_cast<HANDLE>(process);
  while (WaitForSingleObject(handle, 10) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

void runSetupProgram(char* command, bool beforeExtraction) {
  RunState& state = runState();
  if (std::strlen(command) >= kSetupCommandLimit) return;
  char file[kPathCapacity];
  const char* parameters = nullptr;
  if (!splitSetupCommand(command, file, sizeof file, &parameters)) return;
  quoteFree(file);
  if (state.SetupParameters[0] != 0) parameters = state.SetupParameters;

  char program[kPathCapacity];
  if (!resolveProgram(file, beforeExtraction, program)) return;

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_CONNECTNETDRV |
               SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  info.lpVerb = hasExtension(program, "inf") ? "Install" : nullptr;
  info.lpFile = program;
  info.lpParameters = parameters;
  if (!ShellExecuteExA(&info)) {
    // Once more with the shell's own message, so the user learns why nothing started.
    info.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
    info.hProcess = nullptr;
    if (!ShellExecuteExA(&info)) return;
  }

  HWND dialog = frontEnd().startDialog;
  bool hidden = false;
  if (state.TempMode || beforeExtraction) {
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      ShowWindow(dialog, SW_HIDE);
      hidden = true;
    }
    if (info.hProcess != nullptr) {
      WaitForInputIdle(info.hProcess, 2000);
      waitForProcess(info.hProcess);
    }
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  // A document's program may hand it on to another process: give it time to open the file
  // before the folder can go.
  if (!hasExtension(program, "exe"))
    Sleep(state.TempMode && !beforeExtraction ? 7000 : beforeExtraction ? 200 : 1000);
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

void deleteMatching(const char* value) {
  if (!isConfinedDeleteMask(value)) return;
  char base[kPathCapacity];
  if (!getCurrentDirectory(base, sizeof base)) return;
  size_t baseLength = std::strlen(base);
  char mask[kPathCapacity];
  int written = std::snprintf(mask, sizeof mask, "%s%s%s", base,
                              baseLength > 0 && base[baseLength - 1] == '\\' ? "" : "\\", value);
  if (written < 0 || static_cast<size_t>(written) >= sizeof mask) return;
  // A folder on the way that is a link would lead the mask out of the destination.
  for (char* p = mask + baseLength + 1; *p != 0; p = nextChar(p)) {
    if (*p != '\\' && *p != '/') continue;
    char saved = *p;
    *p = 0;
    bool link = isReparsePoint(mask);
    *p = saved;
    if (link) return;
  }
  bool root = isRootFolder(base);
  bool wildcards = std::strchr(value, '*') != nullptr || std::strchr(value, '?') != nullptr;

  DirScanner scanner;
  scanner.setMask(mask);
  FoundEntry entry;
  while (scanner.next(&entry)) {
    const char* name = entry.name;
    const WideChar* wide = entry.wideName;
    clearFileAttr(name, wide);
    if (entry.isDirectory && ntMajorVersion() != 4) {
      if (root && wildcards) break;
      if ((entry.attributes & kReparsePoint) != 0) {
        // only the link goes, never what it points to
        removeDirectory(name, wide);
      } else {
        char from[kPathCapacity + 2];
        std::memset(from, 0, sizeof from);
        copyTerminated(from, name, kPathCapacity);  // the list ends with two zeros
        SHFILEOPSTRUCTA operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from;
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        SHFileOperationA(&operation);
      }
    }
    if (!fileExists(name, wide)) continue;
    if (deleteFile(name, wide)) continue;
    // In use: moved aside under a free name and removed at the next restart.
    for (int number = 0; number < 10000; number++) {
      char aside[kPathCapacity];
      int n = std::snprintf(aside, sizeof aside, "%s.%d.tmp", name, number);
      if (n < 0 || static_cast<size_t>(n) >= sizeof aside) break;
      if (fileExists(aside, nullptr)) continue;
      if (renameFile(name, wide, aside, nullptr) && isNtFamily())
        MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      break;
    }
  }
}

void specialFolder(char* out, int folderId) {
  out[0] = 0;
  IMalloc* allocator = shellAllocator();
  bool own = false;
  if (allocator == nullptr) {
    if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return;
    own = true;
  }
  LPITEMIDLIST list = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &list)) && list != nullptr) {
    char path[MAX_PATH + 1];
    if (SHGetPathFromIDListA(list, path)) copyTerminated(out, path, kPathCapacity);
    allocator->Free(list);
  }
  if (own) allocator->Release();
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile) {
  OleInitialize(nullptr);
  bool saved = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(target);
    link->SetDescription(description != nullptr ? description : "");
    if (iconFile != nullptr && iconFile[0] != 0) link->SetIconLocation(iconFile, 0);
    if (arguments != nullptr) link->SetArguments(arguments);
    char folder[kPathCapacity];
    copyTerminated(folder, target, sizeof folder);
    removeNameFromPath(folder);
    if (folder[0] != 0) link->SetWorkingDirectory(folder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      // A name that does not fit is not cut into another file's name.
      wchar_t wide[MAX_PATH + 1];
      if (MultiByteToWideChar(CP_ACP, 0, linkFile, -1, wide, MAX_PATH + 1) > 0)
        saved = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    link->Release();
  }
  OleUninitialize();
  return saved;
}

void placeShortcut(const ShortcutRequest& request) {
  char target[kPathCapacity];
  if (!fullPath(request.target, target)) copyTerminated(target, request.target, sizeof target);
  char icon[kPathCapacity];
  icon[0] = 0;
  if (request.iconFile != nullptr && request.iconFile[0] != 0 && !fullPath(request.iconFile, icon))
    copyTerminated(icon, request.iconFile, sizeof icon);

  char link[kPathCapacity];
  specialFolder(link, request.folderId);
  if (link[0] == 0) return;
  size_t n = std::strlen(link);
  auto append = [&](const char* text) {
    size_t length = std::strlen(text);
    if (n + length >= sizeof link) return false;
    std::memcpy(link + n, text, length + 1);
    n += length;
    return true;
  };
  if (link[n - 1] != '\\' && !append("\\")) return;
  if (request.subFolder != nullptr && request.subFolder[0] != 0) {
    if (!append(request.subFolder) || !append("\\")) return;
  }
  char changed[kPathCapacity];
  copyTerminated(changed, link, sizeof changed);
  if (!append(request.linkName)) return;

  createPath(link, nullptr, true);
  createShortcut(target, link, request.description, request.arguments, icon);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, changed, nullptr);
}

void rememberDestination(const char* folder) {
  RunState& state = runState();
  if (!state.SaveDestination || state.ScriptPath[0] == 0) return;
  char name[kPathCapacity];
  rememberedValueName(state.ScriptPath, name, sizeof name);
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRememberKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                 static_cast<DWORD>(std::strlen(folder) + 1));
  RegCloseKey(key);
}

void recallDestination(char* path) {
  RunState& state = runState();
  if (!state.SaveDestination) return;
  char name[kPathCapacity];
  rememberedValueName(path, name, sizeof name);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRememberKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  char stored[kPathCapacity + 1];
  DWORD type = 0;
  DWORD size = kPathCapacity;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
  RegCloseKey(key);
  // Anyone who can write this key could plant a destination: only a plain folder path that
  // fits is taken.
  if (result != ERROR_SUCCESS || type != REG_SZ || size == 0 || size > kPathCapacity) return;
  stored[size] = 0;
  if (!acceptRememberedDestination(stored)) return;
  copyTerminated(path, stored, kPathCapacity);
}

void removeTempFolder() {
  RunState& state = runState();
  if (state.TempQuestionDeclined || state.TempFolder[0] == 0) return;
  // Only the folder this run created (and filled) is removed, never whatever folder happens
  // to be current; and only by the name it was made under.
  const char* last = pointToName(state.TempFolder);
  if (compareNoCaseN(last, "VokSFX", 6) != 0 || isReparsePoint(state.TempFolder)) {
    state.TempFolder[0] = 0;
    return;
  }
  char parent[kPathCapacity];
  copyTerminated(parent, state.TempFolder, sizeof parent);
  if (char* slash = std::strrchr(parent, '\\')) {
    *slash = 0;
    if (slash == parent || slash[-1] == ':') std::strcat(parent, "\\");
    SetCurrentDirectoryA(parent);
  }
  char from[kPathCapacity + 2];
  std::memset(from, 0, sizeof from);
  copyTerminated(from, state.TempFolder, kPathCapacity);  // the list ends with two zeros
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&operation);
  state.TempFolder[0] = 0;
}
