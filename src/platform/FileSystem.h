// File-system operations other than reading and writing: folders, attributes, deletion, full
// paths, times by name, lookups and folder listings. Every call that passes a name to the system
// follows the wide-name rule (System.h). On POSIX "\" and "/" both separate folders in every name
// passed to the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CalendarTime.h"
#include "platform/Strings.h"

// Attribute bits, as the Win32 system numbers them. POSIX maps them: read-only <-> no write bits,
// directory from the file type, hidden for names beginning with ".", archive for regular files.
constexpr uint32_t FileAttrReadOnly = 0x01;
constexpr uint32_t FileAttrHidden = 0x02;
constexpr uint32_t FileAttrSystem = 0x04;
constexpr uint32_t FileAttrDirectory = 0x10;
constexpr uint32_t FileAttrArchive = 0x20;
constexpr uint32_t FileAttrNormal = 0x80;
constexpr uint32_t InvalidFileAttributes = 0xFFFFFFFF;

// 0 created (attributes then set, also when 0); 2 a parent is missing; 1 any other failure, an
// existing folder included.
int createDirectory(const char* name, const WideChar* wideName, uint32_t attributes);
// Creates every folder along the path ("\" separators; on POSIX "/" too); the last component
// too unless lastIsFile. True only when every folder it tried was newly created.
bool createPath(const char* path, const WideChar* widePath, bool lastIsFile);
// Sets the given, set times of a file or folder by name; a read-only file stays read-only.
void setFileTimesByName(const char* name, const WideChar* wideName,
                        const CalendarTime* modification, const CalendarTime* access,
                        const CalendarTime* creation);
bool fileExists(const char* name, const WideChar* wideName);
inline bool isDirectoryAttr(uint32_t attributes) {
  return attributes != InvalidFileAttributes && (attributes & FileAttrDirectory) != 0;
}
// InvalidFileAttributes when the query fails.
uint32_t getFileAttr(const char* name, const WideChar* wideName);
bool setFileAttr(const char* name, const WideChar* wideName, uint32_t attributes);
// True when a file just made by DiskFile::createNew already has these attributes, so that
// setting them would change nothing (and cost an open, a change and a close by name).
bool newFileHasAttr(uint32_t attributes);
inline bool clearFileAttr(const char* name, const WideChar* wideName) {
  return setFileAttr(name, wideName, 0);
}
// What stands at a name, for outputs made below a destination without following links there.
enum class LinkKind {
  None,       // nothing, or a real file or folder
  Removable,  // a symbolic link that deleteFile removes without touching what it points to
  Unsafe,     // a link or reparse point that file calls may follow, even to delete it
};
// The kind of the entry at name itself. With asFolder only the entry's own attributes are
// asked (enough for folders); otherwise a file is also opened to see whether it resolves to
// another place (an emulated system may show a link to a file as a plain file).
LinkKind linkAt(const char* name, const WideChar* wideName, bool asFolder);
// True when a folder of path after its first rootLength characters (rootLengthW of widePath)
// is a link of any kind; the last component is not looked at. The root, the destination the
// user chose, may be a link.
bool linkInFolders(const char* path, const WideChar* widePath, size_t rootLength,
                   size_t rootLengthW);

// The full path (at most 1023 bytes) in output; the input unchanged on failure.
void getFullPath(const char* path, char* output);
bool deleteFile(const char* name, const WideChar* wideName);
// Removes an empty folder.
bool removeDirectory(const char* name, const WideChar* wideName);
// Renames a file or folder (fails when the new name exists).
bool renameFile(const char* oldName, const WideChar* oldWide, const char* newName,
                const WideChar* newWide);
// Renames a file over an existing one in one step: at every moment the new name holds either
// the old file or the renamed one. Fails when the new name is a folder.
bool replaceFile(const char* oldName, const WideChar* oldWide, const char* newName,
                 const WideChar* newWide);
// The current folder (at most 1023 bytes, ANSI) into buffer; false on failure.
bool getCurrentDirectory(char* buffer, size_t size);
bool setCurrentDirectory(const char* name, const WideChar* wideName);

struct FoundEntry {
  char name[NameBufferSize];          // folder part of the search name + the found name
  WideChar wideName[NameBufferSize];  // same form; empty when every character is 32..127
  uint64_t size = 0;
  uint32_t attributes = 0;
  bool isDirectory = false;
  uint32_t dosTime = 0;  // modification time as DOS date-time
  CalendarTime modificationTime;
  CalendarTime creationTime;
  CalendarTime accessTime;
  FileTime creationFileTime = 0;
  FileTime accessFileTime = 0;
  FileTime modificationFileTime = 0;
  char shortName[16];  // the 8.3 name; always empty on POSIX
  bool error = false;  // the lookup failed for another reason than a missing file

  FoundEntry() {
    name[0] = 0;
    wideName[0] = 0;
    shortName[0] = 0;
  }
};

// Looks up one file or folder (no wildcards allowed).
bool findOne(const char* name, const WideChar* wideName, FoundEntry* entry);

// Lists the entries matching a mask ‹folder\*› (or ‹folder/*›), skipping "." and "..".
class DirScanner {
 public:
  DirScanner();
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  void setMask(const char* mask);
  // With a wide mask, which takes precedence on NT-family systems (null or empty: converted
  // from the ANSI mask).
  void setMask(const char* mask, const WideChar* wideMask);
  bool next(FoundEntry* entry);

 private:
  char mask_[NameBufferSize];
  WideChar wideMask_[NameBufferSize];
  bool firstCall_ = true;
  intptr_t handle_ = -1;  // the system's search handle (a DIR* on POSIX)
};
