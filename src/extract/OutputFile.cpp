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

}  // namespace

bool createOutputFile(ExtractOptions& options, DiskFile* file, char* name, WideChar* wideName,
                      bool* userRefused, int64_t unpackedSize, uint32_t dosTime) {
  *userRefused = false;
  bool shortNameTried = false;
  while (fileExists(name, wideName)) {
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

  if (file != nullptr && file->create(name, wideName, true)) return true;
  // A read-only file in the way, or missing folders: clear, create the folders, try again.
  clearFileAttr(name, wideName);
  createPath(name, wideName, true);
  if (file != nullptr) return file->create(name, wideName, true);
  return deleteFile(name, wideName);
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
