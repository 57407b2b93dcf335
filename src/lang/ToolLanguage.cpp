/*
 * Switches the tools' messages to English by filling a map from text number to translation and
 * installing a translator that looks texts up in it. useLocaleLanguage does this at the start;
 * translateToEnglish then overwrites a text in the caller's buffer, or leaves it alone when the
 * map has no entry for its number.
 */
#include "lang/ToolLanguage.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lang/TranslationSource.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

std::map<int, std::string>& englishTexts() {
  static std::map<int, std::string> texts;
  return texts;
}

void translateToEnglish(int id, char* text, size_t capacity) {
  const auto found = englishTexts().find(id);
  if (found == englishTexts().end() || capacity == 0) return;
  // The translation is UTF-8; the tools' texts are in the ANSI code page.
  std::vector<WideChar> wide(found->second.size() + 1);
  utf8ToWide(found->second.c_str(), wide.data(), wide.size());
  std::vector<char> ansi(found->second.size() * 4 + 1);
  if (!wideToAnsi(wide.data(), ansi.data(), ansi.size())) return;
  copyTerminated(text, ansi.data(), capacity);
  cutAnsiText(text, capacity - 1);
}

}  // namespace

bool isChineseLocale(const char* name) {
  return name != nullptr && std::strncmp(name, "zh", 2) == 0;
}

void useLocaleLanguage() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset, while a value such as "C" ends the search and selects
    // English.
    if (value != nullptr && value[0] != 0) {
      locale = value;
      break;
    }
  }
  const bool chinese = locale != nullptr ? isChineseLocale(locale) : systemLanguageIsChinese();
  if (chinese) {
    setTextTranslator(nullptr);
    return;
  }
  std::vector<TranslationEntry> entries;
  std::string error;
  // A parse failure leaves the translator setting as it was.
  if (!parseTranslation(EnglishTranslation, entries, error)) return;
  for (const TranslationEntry& e : entries)
    if (e.id != 0) englishTexts()[e.id] = e.text;
  setTextTranslator(translateToEnglish);
}
