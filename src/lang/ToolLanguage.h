// The language of vokx's and vokpack's messages: the string table's own (Chinese) texts when the
// user's locale is Chinese, the built-in English translation otherwise. Their --help texts are
// English in either case.
#pragma once

// Whether a locale name (a value of LC_ALL, LC_MESSAGES or LANG, such as "zh_CN.UTF-8") is
// Chinese.
bool isChineseLocale(const char* name);

// Chooses the language from the environment (the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty; without any, the system's user language) and installs the English
// translation for the string table unless it is Chinese.
void useLocaleLanguage();
