// The program's texts: string-table lookups by id, translated through the message block.
//
// The string table's single source is resources/strings/strings.tsv; the build makes the
// native table and the Win32 STRINGTABLE from it.
#pragma once

#include <cstddef>

enum TextId : int {
  TextChooseFolder = 100,
  TextExtracting = 101,
  TextSkipping = 102,
  TextUnexpectedEnd = 103,
  TextFileHeaderBroken = 104,
  TextCommentHeaderBroken = 105,
  TextCommentBroken = 106,
  TextOutOfMemory = 107,
  TextUnknownMethod = 108,
  TextCannotOpen = 109,
  TextCannotCreate = 110,
  TextCannotCreateFolder = 111,
  TextEncryptedCrcFailed = 112,
  TextCrcFailed = 113,
  TextPackedCrcFailed = 114,
  TextWrongPassword = 115,
  TextWriteError = 116,
  TextReadError = 117,
  TextCloseError = 118,
  TextVolumeMissing = 119,
  TextUnknownFormat = 120,
  TextExtractingFrom = 121,
  TextNextVolume = 123,
  TextArchiveHeaderBroken = 124,
  TextClose = 125,
  TextError = 126,
  TextErrorsOccurred = 127,
  TextBytes = 128,
  TextModifiedOn = 129,
  TextFolderNotAccessible = 130,
  TextSomeFilesNotCreated = 131,
  TextSomeFilesDamaged = 132,
  TextAllFiles = 133,
  TextIntroFirst = 150,  // 150..155: the default introduction in HTML
  TextIntroLast = 155,
  TextNothingExtracted = 835,
  TextOutputIsDevice = 1030,
  TextSubHeaderBroken = 1135,  // a data block (comment, security, stream) after an entry
  TextSubUnknownMethod = 1136,
  TextSubDataBroken = 1137,
};

constexpr size_t ResourceTextSize = 256;

// The text with this id (empty when the table has none), translated. The result lives in one of
// eight rotating 256-byte buffers: valid until eight further calls.
const char* resourceText(int id);

// The "%" conversions of a format text in order ("%s", "%5.2f", "%*d", ...; "%%" is none), as
// one string in out (capacity bytes, cut to fit): two formats take the same arguments when these
// are equal.
void formatConversions(const char* text, char* out, size_t capacity);

// The translation layer: replaces text, the string-table text id as loaded (capacity bytes), in
// place by its translation when there is one. Installed by the front end once the message block
// is loaded, and by the tools for the user's language; null for none. A translation whose "%"
// conversions differ from the original's is not used (the callers' arguments follow the
// original).
using TextTranslator = void (*)(int id, char* text, size_t capacity);
void setTextTranslator(TextTranslator translator);

// The untranslated string-table text (ANSI code page), copied into buffer (capacity bytes, cut
// at a character boundary). False and an empty buffer for an id that is not in the table.
bool loadStringTableText(int id, char* buffer, size_t capacity);
// Whether the system's user language is Chinese (Win32: the user's interface language; POSIX:
// never, the locale variables decide there).
bool systemLanguageIsChinese();

// The built-in table's text of id in UTF-8 (the same texts as the module's string table); null
// for an id it does not hold.
const char* builtInText(int id);
