// resourceText: eight rotating result buffers, so a caller may hold a few texts at once (a
// format and its arguments) without copying them.
#include "platform/Texts.h"

#include "platform/StringTable.h"
#include "platform/Strings.h"

namespace {

char Results[8][ResourceTextSize];
int NextResult = 0;
TextTranslator Translator = nullptr;

}  // namespace

void setTextTranslator(TextTranslator translator) { Translator = translator; }

const char* resourceText(int id) {
  NextResult = (NextResult + 1) & 7;
  char* result = Results[NextResult];
  result[0] = 0;
  loadStringTableText(id, result, ResourceTextSize);
  if (Translator != nullptr) Translator(result, ResourceTextSize);
  return result;
}

// The built-in table, in UTF-8; null for an id it does not hold.
const char* builtInText(int id) {
  for (int i = 0; i < StringTableCount; i++) {
    if (StringTableEntries[i].id == id) return StringTableEntries[i].text;
  }
  return nullptr;
}
