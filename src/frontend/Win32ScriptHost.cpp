/*
 * Carries out on Windows what the script interpreter asks of its host: dialog changes, questions,
 * paths, folders and the actions of the commands. applyScript receives the object as a ScriptHost
 * and hands back the dialog as an untyped pointer, which is cast to a window handle here. The
 * Setup stage runs with a null window, so the methods that change a dialog then do nothing. Path
 * lookups that fail give an empty string.
 */
#include "frontend/Win32ScriptHost.h"

#include <windows.h>

#include <cstring>

#include "frontend/Actions.h"
#include "frontend/FrontEnd.h"
#include "platform/ErrorReporter.h"
#include "platform/Strings.h"

namespace {

HWND asWindow(void* window) { return static_cast<HWND>(window); }

}  // namespace

void Win32ScriptHost::expandEnvironment(const char* text, char* out, size_t capacity) {
  // The count includes the terminator: with a capacity of 1024, a result of 1024 still fits and
  // 1025 does not.
  DWORD n = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(capacity));
  // too long for the buffer (or failed): the value stays as written, cut to the buffer
  if (n == 0 || n > capacity) copyTerminated(out, text, capacity);
  out[capacity - 1] = 0;
}

// The leading :: picks the free function; without it the method would call itself.
bool Win32ScriptHost::isLeadByte(unsigned char byte) { return ::isLeadByte(byte); }

void Win32ScriptHost::outOfMemory() { errorReporter().reportOutOfMemory(); }

void Win32ScriptHost::setCaption(void* window, const char* text) {
  if (window) SetWindowTextA(asWindow(window), text);
}

void Win32ScriptHost::setDestination(void* window, const char* path) {
  if (window) SetDlgItemTextA(asWindow(window), ItemDestination, path);
}

void Win32ScriptHost::addDestinationChoice(void* window, const char* path) {
  if (window)
    SendDlgItemMessageA(asWindow(window), ItemDestination, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(path));
}

// A box that cannot be shown returns 0, which counts as No.
bool Win32ScriptHost::askYesNo(void* window, const char* question, const char* caption) {
  return MessageBoxA(asWindow(window), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32ScriptHost::endDialog(void* window, int result) {
  if (window) EndDialog(asWindow(window), result);
}

void Win32ScriptHost::programFilesDir(char* out, size_t capacity) {
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD type = 0;
  // One byte stays free for the terminator: of 260, at most 259 are read.
  DWORD size = static_cast<DWORD>(capacity - 1);
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    // After a failed read size may hold the length needed, so zero makes the result empty.
    size = 0;
  }
  // registry strings need not be terminated
  out[size < capacity ? size : capacity - 1] = 0;
  RegCloseKey(key);
}

void Win32ScriptHost::tempPath(char* out, size_t capacity) {
  DWORD n = GetTempPathA(static_cast<DWORD>(capacity), out);
  // Unlike the expansion above, a successful count excludes the terminator, so n equal to capacity
  // means too small.
  if (n == 0 || n >= capacity) out[0] = 0;
}

// Returns 0 when created, 1 when the name is already taken, even by a file, and 2 for other
// failures.
int Win32ScriptHost::createFreshFolder(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return 0;
  return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 2;
}

// Windows refuses to remove a folder that still has contents, so files in it survive.
void Win32ScriptHost::removeEmptyFolder(const char* path) { RemoveDirectoryA(path); }

// True for folders too.
bool Win32ScriptHost::fileExists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

void Win32ScriptHost::recallDestination(char* path) { ::recallDestination(path); }

void Win32ScriptHost::runSetupProgram(char* command, bool beforeExtraction) {
  ::runSetupProgram(command, beforeExtraction);
}

void Win32ScriptHost::deleteMatching(const char* mask) { ::deleteMatching(mask); }

void Win32ScriptHost::placeShortcut(const ShortcutRequest& request) { ::placeShortcut(request); }
