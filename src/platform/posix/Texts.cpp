// The ANSI code page is UTF-8 here, so the built-in table serves as it is.
#include "platform/Texts.h"
#include "platform/Strings.h"

bool loadStringTableText(int id, char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  const char* text = builtInText(id);
  if (text == nullptr) {
    buffer[0] = 0;
    return false;
  }
  char cut[1024];
  copyTerminated(cut, text, sizeof cut);
  cutAnsiText(cut, capacity - 1);
  copyTerminated(buffer, cut, capacity);
  return true;
}

bool systemLanguageIsChinese() { return false; }
