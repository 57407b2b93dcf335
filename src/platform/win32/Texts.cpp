// Texts from the module's STRINGTABLE; LoadStringA converts them to the ANSI code page. Programs
// linked without the resource (the command-line tools) fall back on the built-in table.
#include <windows.h>

#include "platform/Strings.h"
#include "platform/Texts.h"

bool loadStringTableText(int id, char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), UINT(id), buffer, int(capacity)) > 0) return true;
  const char* text = builtInText(id);
  if (text == nullptr) return false;
  WideChar wide[1024];
  utf8ToWide(text, wide, 1024);
  char ansi[2048];
  if (!wideToAnsi(wide, ansi, sizeof ansi)) return false;
  cutAnsiText(ansi, capacity - 1);
  copyTerminated(buffer, ansi, capacity);
  return true;
}

bool systemLanguageIsChinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }
