// resourceText: eight rotating result buffers, so a caller may hold a few texts at once (a
// format and its arguments) without copying them.
#include "platform/Texts.h"

#include <cstring>

#include "platform/StringTable.h"
#include "platform/Strings.h"

namespace {

char Results[8][ResourceTextSize];
int NextResult = 0;
TextTranslator Translator = nullptr;

}  // namespace

void setTextTranslator(TextTranslator translator) { Translator = translator; }

void formatConversions(const char* text, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t n = 0;
  for (const char* p = text; *p != 0; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    // Flags, width and precision (a "*" among them) up to the conversion letter belong to it.
    const char* q = p + 1;
    while (*q != 0 && strchr("-+ #0123456789.*lhIjzt", *q) != nullptr) q++;
    for (const char* c = p; c <= q && *c != 0 && n + 1 < capacity; c++) out[n++] = *c;
    if (*q == 0) break;
    p = q;
  }
  out[n] = 0;
}

const char* resourceText(int id) {
  NextResult = (NextResult + 1) & 7;
  char* result = Results[NextResult];
  result[0] = 0;
  loadStringTableText(id, result, ResourceTextSize);
  if (Translator != nullptr) {
    // Most texts are formats whose arguments the callers supply: a translation that asks for
    // other arguments than the original would read what was never passed. It is not used.
    char original[ResourceTextSize];
    copyTerminated(original, result, sizeof original);
    Translator(id, result, ResourceTextSize);
    char expected[ResourceTextSize], found[ResourceTextSize];
    formatConversions(original, expected, sizeof expected);
    formatConversions(result, found, sizeof found);
    if (strcmp(expected, found) != 0) copyTerminated(result, original, ResourceTextSize);
  }
  return result;
}

const char* builtInText(int id) {
  for (int i = 0; i < StringTableCount; i++) {
    if (StringTableEntries[i].id == id) return StringTableEntries[i].text;
  }
  return nullptr;
}
