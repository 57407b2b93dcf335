// A translation of the module's texts as its source file holds it (resources/lang/en.lang is the
// English one): string-table texts by id, dialog texts by template and original text, dialog
// sizes. The tools print their messages from it, and vokpack turns it into the message block
// that the module reads.
#pragma once

#include <string>
#include <vector>

struct TranslationEntry {
  int id = 0;            // the string-table id; 0 for a dialog's text or size
  std::string dialog;    // the template name of a dialog's text or size
  std::string original;  // UTF-8; empty for a dialog's size
  std::string text;      // UTF-8, escapes resolved
  int line = 0;          // in the source, for messages
};

// Parses a source (UTF-8, with or without a byte-order mark). False and a message naming the
// first line that is not an entry, a comment or empty.
bool parseTranslation(const std::string& source, std::vector<TranslationEntry>& entries,
                      std::string& error);

// The message block for the entries: the marker, the entry that declares UTF-8 texts, and one
// line per text that differs from its original, keyed as the module looks it up; ends with a
// zero byte. False and a message for an id the string table does not hold or a text whose "%"
// conversions differ from its original's (the module would not use it).
bool buildMessageBlock(const std::vector<TranslationEntry>& entries, std::string& block,
                       std::string& error);

// A source in the form of a file: "en" is the built-in English translation, anything else the
// name of a source file. False and a message when the file cannot be read or parsed.
bool loadTranslation(const std::string& nameOrFile, std::vector<TranslationEntry>& entries,
                     std::string& error);

// The English translation built into the tools (resources/lang/en.lang).
extern const char EnglishTranslation[];
