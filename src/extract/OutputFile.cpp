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

// The folders of the last output name found free of links below the destination: the next
// output in the same folder needs no second look. Only what this process checked itself, and
// only while it has changed nothing there (see forgetCheckedFolders) and asked nothing, since
// files may change while a question waits.
struct CheckedFolder {
  bool valid = false;
  bool wide = false;  // the check walked the wide name
  uint32_t questions = 0;
  char extractPath[NameBufferSize];
  WideChar extractPathW[NameBufferSize];
  char folder[NameBufferSize];  // the name up to its last separator (ANSI or wide)
  WideChar folderW[NameBufferSize];
  size_t length = 0;
};

CheckedFolder LastChecked;

// The length of name up to and with its last separator.
size_t folderPartLength(const char* name) { return size_t(pointToName(name) - name); }
size_t folderPartLength(const WideChar* name) { return size_t(pointToName(name) - name); }

bool sameFolderAsChecked(const ExtractOptions& options, const char* name,
                         const WideChar* wideName) {
  const CheckedFolder& c = LastChecked;
  const bool wide = wideName != nullptr && wideName[0] != 0;
  if (!c.valid || c.wide != wide || c.questions != questionsAsked()) return false;
  if (std::strcmp(c.extractPath, options.extractPath) != 0 ||
      wideCompareExact(c.extractPathW, options.extractPathW) != 0)
    return false;
  if (wide)
    return folderPartLength(wideName) == c.length &&
           std::memcmp(c.folderW, wideName, c.length * sizeof(WideChar)) == 0;
  return folderPartLength(name) == c.length && std::memcmp(c.folder, name, c.length) == 0;
}

void rememberCheckedFolder(const ExtractOptions& options, const char* name,
                           const WideChar* wideName) {
  CheckedFolder& c = LastChecked;
  c.wide = wideName != nullptr && wideName[0] != 0;
  c.length = c.wide ? folderPartLength(wideName) : folderPartLength(name);
  if (c.length >= NameBufferSize) {
    c.valid = false;
    return;
  }
  if (c.wide) {
    std::memcpy(c.folderW, wideName, c.length * sizeof(WideChar));
  } else {
    std::memcpy(c.folder, name, c.length);
  }
  copyTerminated(c.extractPath, options.extractPath, NameBufferSize);
  copyTerminated(c.extractPathW, options.extractPathW, NameBufferSize);
  c.questions = questionsAsked();
  c.valid = true;
}

}  // namespace

void forgetCheckedFolders() { LastChecked.valid = false; }

bool outputNameIsSafe(const ExtractOptions& options, const char* name, const WideChar* wideName) {
  if (sameFolderAsChecked(options, name, wideName)) return true;
  if (linkInFolders(name, wideName, rootLength(options), rootLengthWide(options))) return false;
  rememberCheckedFolder(options, name, wideName);
  return true;
}

bool createOutputFile(ExtractOptions& options, DiskFile* file, char* name, WideChar* wideName,
                      bool* userRefused, int64_t unpackedSize, uint32_t dosTime) {
  *userRefused = false;
  // A link below the destination is never followed: the entry is refused.
  if (!outputNameIsSafe(options, name, wideName)) return false;
  // Most outputs are new: the creation, which never opens what is there, finds that out
  // without a look first. Only when it fails is the name looked at.
  if (file != nullptr && file->createNew(name, wideName, true)) return true;
  bool createTried = file != nullptr;  // and failed, for the name as it is
  bool shortNameTried = false;
  bool existing;
  LinkKind link = LinkKind::None;
  while ((existing = fileExists(name, wideName))) {
    // What is done about the file there may change the folders.
    forgetCheckedFolders();
    createTried = false;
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
  if (!createTried && file->createNew(name, wideName, true)) return true;
  // Missing folders: create them and try again.
  createPath(name, wideName, true);
  return file->createNew(name, wideName, true);
}

bool freeShortName(const char* name, const WideChar* wideName) {
  forgetCheckedFolders();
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
