// The built-in string table, generated from resources/strings/strings.tsv (UTF-8 texts).
#pragma once

struct StringTableEntry {
  int id;
  const char* text;
};

extern const StringTableEntry StringTableEntries[];
extern const int StringTableCount;
