// The system's random source on Windows: RtlGenRandom (exported as SystemFunction036 by
// advapi32 since Windows XP), else CryptGenRandom. Both are looked up at run time, so the
// module carries no import of advapi32 for them and still loads where one is missing.
#include "platform/Random.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

typedef BOOLEAN(WINAPI* RtlGenRandomFunction)(PVOID, ULONG);
typedef BOOL(WINAPI* AcquireContextFunction)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
typedef BOOL(WINAPI* GenRandomFunction)(HCRYPTPROV, DWORD, BYTE*);
typedef BOOL(WINAPI* ReleaseContextFunction)(HCRYPTPROV, DWORD);

template <typename F>
F lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// advapi32 from the system folder only: a library of that name planted beside the module must
// never become the random source. Usually it is loaded already (the registry calls import it).
HMODULE loadAdvapi(bool& loadedHere) {
  loadedHere = false;
  HMODULE module = GetModuleHandleA("advapi32.dll");
  if (module != nullptr) return module;
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  lstrcpyA(path + n, "\\advapi32.dll");
  module = LoadLibraryA(path);
  loadedHere = module != nullptr;
  return module;
}

// One request of either call takes at most this many bytes (their size arguments are 32-bit).
constexpr size_t ChunkLimit = 0x10000000u;

bool cryptGenRandom(HMODULE advapi, BYTE* p, size_t size) {
  auto acquire = lookUp<AcquireContextFunction>(advapi, "CryptAcquireContextA");
  auto generate = lookUp<GenRandomFunction>(advapi, "CryptGenRandom");
  auto release = lookUp<ReleaseContextFunction>(advapi, "CryptReleaseContext");
  if (acquire == nullptr || generate == nullptr || release == nullptr) return false;
  HCRYPTPROV provider = 0;
  if (!acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  bool ok = true;
  while (ok && size > 0) {
    DWORD chunk = DWORD(size > ChunkLimit ? ChunkLimit : size);
    ok = generate(provider, chunk, p) != FALSE;
    p += chunk;
    size -= chunk;
  }
  release(provider, 0);
  return ok;
}

}  // namespace

bool randomBytes(void* buffer, size_t size) {
  BYTE* p = static_cast<BYTE*>(buffer);
  bool loadedHere = false;
  HMODULE advapi = loadAdvapi(loadedHere);
  if (advapi == nullptr) return false;
  auto genRandom = lookUp<RtlGenRandomFunction>(advapi, "SystemFunction036");
  bool ok = true;
  if (genRandom != nullptr) {
    while (ok && size > 0) {
      ULONG chunk = ULONG(size > ChunkLimit ? ChunkLimit : size);
      ok = genRandom(p, chunk) != FALSE;
      p += chunk;
      size -= chunk;
    }
  } else {
    ok = cryptGenRandom(advapi, p, size);
  }
  if (loadedHere) FreeLibrary(advapi);
  return ok;
}
