/*
 * Thin wrappers over Win32 process calls; only the version query keeps state, in function statics
 * filled on its first call.
 */
#include <windows.h>

#include "platform/System.h"

int ntMajorVersion() {
  static bool asked = false;
  static DWORD platform = 0;
  static DWORD major = 0;
  if (!asked) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info)) {
      platform = info.dwPlatformId;
      major = info.dwMajorVersion;
    }
    // Set even when the query fails, so the failure is remembered as 0 and not retried.
    asked = true;
  }
  return platform == VER_PLATFORM_WIN32_NT ? int(major) : 0;
}

uint32_t tickCount() { return GetTickCount(); }

uint32_t lastSystemError() { return GetLastError(); }

void setLastSystemError(uint32_t error) { SetLastError(error); }

// Does not unwind the stack: destructors of live locals never run.
void exitProcess(int code) { ExitProcess(UINT(code)); }
