#include "extract/OutputFile.h"

#include <cstring>

#include "extract/ExtractOptions.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/UserInterface.h"

namespace {

// A renamed name without a folder part stays in the folder of the old name.
void applyRename(char* name, const char* newName) {
  bool hasSeparator = false;
  for (const char* p = newName; *p != 0; p = nextChar(p))
    if (isPathSeparator(*p)) hasSeparator = true;
  if (hasSeparator) {
    copyTerminated(name, newName, NameBufferSize);
    return;
  }
  char* namePart = pointToName(name);
  size_t folderLength = size_t(namePart - name);
  copyTerminated(namePart, newName, NameBufferSize - folderLength);
}

// The destination the user chose, at the start of every output name: its length in the ANSI
// name and in the wide name (which starts with the wide form of the destination).
size_t rootLength(const ExtractOptions& options) { return std::strlen(options.extractPath); }

size_t rootLengthWide(const ExtractOptions& options) {
  if (options.extractPathW[0] != 0) return wideLength(options.extractPathW);
  WideChar converted[NameBufferSize];
  return ansiToWide(options.extractPath, converted, NameBufferSize) ? wideLength(converted) : 0;
}

// Makes room for a new file where something stands at the name: a link that can be removed
// safely (link), or a file, possibly with other names (removed, so that they keep their
// content). A folder is left for the creation to fail on.
void clearTheName(const char* name, const WideChar* wideName, LinkKind link) {
  uint32_t attributes = getFileAttr(name, wideName);
  if (attributes == InvalidFileAttributes ||
      (link == LinkKind::None && isDirectoryAttr(attributes)))
    return;
  if (link == LinkKind::None && (attributes & FileAttrReadOnly)) clearFileAttr(name, wideName);
  deleteFile(name, wideName);
}

}  // namespace

bool outputNameIsSafe(const ExtractOptions& options, const char* name, const WideChar* wideName) {
  return !linkInFolders(name, wideName, rootLength(options), rootLengthWide(options));
}

bool createOutputFile(ExtractOptions& options, DiskFile* file, char* name, WideChar* wideName,
                      bool* userRefused, int64_t unpackedSize, uint32_t dosTime) {
  *userRefused = false;
  // A link below the destination is never followed: the entry is refused.
  if (!outputNameIsSafe(options, name, wideName)) return false;
  bool shortNameTried = false;
  bool existing;
  LinkKind link = LinkKind::None;
  while ((existing = fileExists(name, wideName))) {
    // Nothing to ask about what would be refused anyway.
    link = linkAt(name, wideName, false);
    if (link == LinkKind::Unsafe) return false;
    if (!shortNameTried) {
      shortNameTried = true;
      if (freeShortName(name, wideName)) continue;
    }
    if (options.overwriteMode == OverwriteAll) break;
    char answerName[NameBufferSize];
    copyTerminated(answerName, name, NameBufferSize);
    const ReplaceChoice answer = askReplacePrompt(answerName, uint32_t(unpackedSize), dosTime);
    if (answer == ReplaceChoice::Replace) break;
    if (answer == ReplaceChoice::ReplaceAll) {
      options.overwriteMode = OverwriteAll;
      break;
    }
    if (answer == ReplaceChoice::Renamed) {
      applyRename(name, answerName);
      wideName[0] = 0;
      continue;
    }
    if (answer == ReplaceChoice::Cancel) errorReporter().fatalExit(UserBreak);
    *userRefused = true;
    return false;
  }

  // The output is always a new file: an existing one is removed first and never written in
  // place, where another name of it (a hard link) would see the change.
  if (existing) clearTheName(name, wideName, link);
  if (file == nullptr) return !existing || !fileExists(name, wideName);
  if (file->createNew(name, wideName, true)) return true;
  // Missing folders: create them and try again.
  createPath(name, wideName, true);
  return file->createNew(name, wideName, true);
}

bool freeShortName(const char* name, const WideChar* wideName) {
  FoundEntry found;
  if (!findOne(name, wideName, &found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  if (compareNoCase(pointToName(found.name), found.shortName) == 0) return false;
  if (compareNoCase(pointToName(name), found.shortName) != 0) return false;

  char folder[NameBufferSize];
  copyFolderPart(name, folder, NameBufferSize);
  char temporary[NameBufferSize];
  bool haveTemporary = false;
  for (int n = 0; n < 10000; n += 123) {
    char leaf[32];
    formatText(leaf, sizeof leaf, "rtmp%d", n);
    if (std::strlen(folder) + std::strlen(leaf) + 1 > NameBufferSize) return false;
    formatText(temporary, NameBufferSize, "%s%s", folder, leaf);
    if (!fileExists(temporary, nullptr)) {
      haveTemporary = true;
      break;
    }
  }
  if (!haveTemporary) return false;

  const WideChar* foundWide = found.wideName[0] != 0 ? found.wideName : nullptr;
  if (!renameFile(found.name, foundWide, temporary, nullptr)) return false;
  // The placeholder holds the old short name while the file comes back under its long name.
  DiskFile placeholder;
  bool created = false;
  if (!fileExists(name, wideName)) created = placeholder.create(name, wideName, true);
  renameFile(temporary, nullptr, found.name, foundWide);
  if (created) placeholder.closeAndDelete();
  return true;
}
