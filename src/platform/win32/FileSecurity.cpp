/*
 * Puts a stored security descriptor on a file. The first request with enough bytes tries to enable
 * two privileges for the process, and the outcome is kept for later calls, where it decides
 * whether the system access list is set along with owner, group and discretionary list.
 */
#include "platform/FileSecurity.h"

#include <windows.h>

#include "platform/System.h"

namespace {

bool PrivilegesTried = false;
bool MaySetSystemList = false;

bool enablePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES tp;
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
  SetLastError(0);
  // AdjustTokenPrivileges succeeds even when it could not enable the privilege; only the last
  // error tells.
  return AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == 0;
}

void enablePrivileges() {
  if (PrivilegesTried) return;
  // Set before the attempt, so a failed attempt is not repeated for each file.
  PrivilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  MaySetSystemList = enablePrivilege(token, "SeSecurityPrivilege");
  // The result is not needed: if a missing privilege prevents setting the owner, the call that
  // sets the descriptor fails and reports it.
  enablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

}  // namespace

bool fileSecuritySupported() { return ntMajorVersion() != 0; }

bool setFileSecurityDescriptor(const char* name, const WideChar* wideName,
                               const uint8_t* descriptor, size_t size) {
  if (descriptor == nullptr || size < SECURITY_DESCRIPTOR_MIN_LENGTH) return false;
  enablePrivileges();
  SECURITY_INFORMATION info =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // Asking for the system list without its privilege would make the whole call fail, and the
  // owner, group and access list would be lost with it.
  if (MaySetSystemList) info |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<uint8_t*>(descriptor);
  // The descriptor comes from the archive: its offsets must stay inside the bytes given.
  if (!IsValidSecurityDescriptor(sd) || GetSecurityDescriptorLength(sd) > size) return false;
  if (wideName != nullptr && wideName[0] != 0)
    return SetFileSecurityW(reinterpret_cast<LPCWSTR>(wideName), info, sd) != 0;
  return SetFileSecurityA(name, info, sd) != 0;
}
