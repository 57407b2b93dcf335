/*
 * Walks the option lists to tell a run which archives to open and which entries to take. The lists
 * keep their own read positions, so isWanted rewinds the masks before each walk and therefore
 * changes the object.
 */
#include "extract/ExtractOptions.h"

#include <cstring>

#include "archive/BlockFormat.h"
#include "platform/Paths.h"
#include "platform/Wildcard.h"

void ExtractOptions::addArchiveName(const char* name, const WideChar* wideName) {
  archiveNames.add(name, wideName);
}

bool ExtractOptions::nextArchiveName(char* name, WideChar* wideName, size_t capacity) {
  const char* ansi = nullptr;
  const WideChar* wide = nullptr;
  if (!archiveNames.next(&ansi, &wide)) return false;
  copyTerminated(name, ansi, capacity);
  if (wideName != nullptr) {
    if (wide != nullptr)
      copyTerminated(wideName, wide, capacity);
    else
      wideName[0] = 0;
  }
  return true;
}

void ExtractOptions::rewindArchiveNames() { archiveNames.rewind(); }

int ExtractOptions::isWanted(const FileHeader& header, bool* exact) {
  return isWanted(header.fileName, header.fileNameW, exact);
}

int ExtractOptions::isWanted(const char* name, const WideChar* wideName, bool* exact) {
  if (exact != nullptr) *exact = false;
  // Checked before any cleaning, because the cleaned copy goes into a buffer of NameBufferSize
  // characters, terminator included.
  if (std::strlen(name) >= NameBufferSize) return 0;
  if (wideName != nullptr && wideLength(wideName) >= NameBufferSize) return 0;

  if (excludeMasks.stringCount() != 0) {
    // Exclusion masks compare cleaned paths, so that "..\x" or "C:\x" cannot dodge them.
    char cleanName[NameBufferSize];
    cleanArchivePath(name, cleanName);
    excludeMasks.rewind();
    while (const char* mask = excludeMasks.nextAnsi()) {
      char cleanMask[NameBufferSize];
      cleanArchivePath(mask, cleanMask);
      if (matchPath(cleanMask, cleanName)) return 0;
    }
  }

  // An earlier call may have returned in mid-list. Exclusions have already been ruled out, so they
  // win over any file mask, and an empty mask list wants nothing.
  fileMasks.rewind();
  int number = 0;
  while (const char* mask = fileMasks.nextAnsi()) {
    number++;
    // Unlike the exclusions, this compares the name as given. With masks "a.txt" and "*.txt",
    // "b.txt" gives 2 and exact stays false.
    if (matchPath(mask, name)) {
      if (exact != nullptr) *exact = compareNoCase(mask, name) == 0;
      return number;
    }
  }
  return 0;
}
