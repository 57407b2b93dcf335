// DiskFile: one system file handle with the file's names and behaviour flags.
//
// Every file of the program goes through it. It picks the wide or ANSI system call (the wide-name
// rule, System.h), turns failures into the error reporter's messages and fatal exits, asks the
// user to retry a failed write, and keeps every open file in the process-wide OpenFileTable so
// that a fatal exit can close all of them and delete the outputs that were being created.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Strings.h"

struct CalendarTime;

// Origins of seek, numbered as the system's file-pointer call numbers them.
enum SeekOrigin : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

constexpr int OpenFileTableSize = 256;

class DiskFile {
 public:
  // The invalid-handle value (all bits set): the file is closed.
  static constexpr intptr_t InvalidHandle = -1;

  DiskFile();
  // An open file is closed; one made by create is deleted (closeAndDelete), so an output cut
  // short is not left behind. Finished outputs are closed explicitly first.
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file, read-only or for update. On failure false and nothing changes
  // (silent). name may be null when wideName is given: the ANSI name is then converted from it.
  bool open(const char* name, const WideChar* wideName, bool forUpdate = false,
            bool shareWrite = false);
  // open read-only; on failure logs "cannot open" with the name (the exit code is not changed).
  bool openOrReport(const char* name, const WideChar* wideName);
  // Creates (or replaces) a file for reading and writing; silent on failure.
  bool create(const char* name, const WideChar* wideName, bool shareRead = true);
  // create where nothing has the name yet: never opens an existing file through a second name
  // or follows a link at the name (it fails instead).
  bool createNew(const char* name, const WideChar* wideName, bool shareRead = true);
  // create; on failure raises the exit code to 9 and logs "cannot create" with the name.
  bool createOrReport(const char* name, const WideChar* wideName, bool shareRead = true);

  // Closes the handle (true when nothing was open). A failure with reportErrors is fatal.
  // closeCount grows with every call.
  bool close();
  // close, then delete the file by its names; true when it was deleted.
  bool closeAndDelete();

  // Bytes read (0 at the end), or -1 when reportErrors is false; with reportErrors a failure is
  // fatal (exit code 2).
  int read(void* buffer, size_t size);
  // One system read; a failed read of more than 20000 bytes from a device is tried once more with
  // 20000 bytes. Bytes read, or -1.
  int readRaw(void* buffer, size_t size);
  // The next byte, 0 when none was read.
  uint8_t readByte();
  // Writes all size bytes; a failure asks the user to retry (Cancel is fatal, exit code 5).
  // Silent when reportErrors is false.
  void write(const void* buffer, size_t size);

  // seekRaw; a failure with reportErrors is fatal (exit code 2).
  bool seek(int64_t offset, int origin);
  // Moves the position; a negative offset from current or end is made absolute first. True and
  // nothing done when the file is closed.
  bool seekRaw(int64_t offset, int origin);
  // The position, or -1 (fatal instead when reportErrors is set).
  int64_t tell();
  // The file's length; the position is kept. A file opened read-only and not shared for
  // writing is measured once per open.
  int64_t length();
  // Gives the file this size and moves to its start.
  void setLengthAndRewind(int64_t size);
  // With bytes > 0, reads are served from a buffer of that many bytes read ahead, and seeks
  // from the start only move the position: for a reader that jumps through a file in small
  // steps, such as a walk over an archive's headers (two system calls per header otherwise).
  // 0 turns it off again and puts the system's position where this object's is. Writing
  // turns it off first.
  void setReadAhead(size_t bytes);

  // Sets the times that are given and set (year not 0); the others stay unchanged.
  bool setTimes(const CalendarTime* modification, const CalendarTime* creation,
                const CalendarTime* access);
  // Sets attribute bits on the file named by the stored names (not through the handle).
  bool setAttributesByName(uint32_t attributes);
  // A character device or a pipe.
  bool isDevice();

  bool isOpen() const { return handle_ != InvalidHandle; }
  // The system handle (HANDLE on Win32, descriptor on POSIX) for platform code.
  intptr_t nativeHandle() const { return handle_; }
  const char* name() const { return name_; }
  // Empty when no wide name was given.
  const WideChar* wideName() const { return wideName_; }

  bool createdNew = false;   // made by create, not open
  bool reportErrors = true;  // failures go to the error reporter
  bool openShared = false;   // open lets others write, create lets them read
  uint32_t closeCount = 0;   // calls of close so far

 private:
  bool createFile(const char* name, const WideChar* wideName, bool shareRead, bool mustBeNew);
  void storeNames(const char* name, const WideChar* wideName);
  int readAhead(uint8_t* buffer, size_t size);
  void dropReadAhead();
  void enterInTable();
  void removeFromTable();

  // The position and length as last seen through this object, -1 when not known. Every read,
  // write and seek goes through here, so a known position spares the system a query, and a
  // seek to where the file already is, a call.
  void forgetPosition() { position_ = -1; }
  intptr_t handle_ = InvalidHandle;
  int64_t position_ = -1;
  int64_t cachedLength_ = -1;
  bool lengthFixed_ = false;    // opened read-only, no other writer allowed: the length stays
  bool knownDiskFile_ = false;  // made by createNew where that always gives a new disk file
  // False while no slot of the table can hold this file (the table is searched otherwise;
  // closeAllOpenFiles empties slots behind the files' backs, which leaves it true).
  bool inTable_ = false;
  // The read-ahead buffer and the file bytes it holds: size_ bytes from start_. While there
  // is one, position_ is always known and the system's position is set before each read.
  struct ReadAhead {
    uint8_t* bytes;
    size_t capacity;
    int64_t start;
    size_t size;
  };
  ReadAhead* ahead_ = nullptr;
  char name_[NameBufferSize];
  WideChar wideName_[NameBufferSize];
};

// Closes every file in OpenFileTable with reportErrors off, then deletes those made by create.
// True when every one was closed and deleted; files whose close failed keep their slot.
bool closeAllOpenFiles();
// Slot i of OpenFileTable (null when empty); for tests and diagnostics.
DiskFile* openFileTableSlot(int i);

// Restores a file's position at the end of a scope, unless the file was closed in between.
class FilePositionGuard {
 public:
  explicit FilePositionGuard(DiskFile& file);
  ~FilePositionGuard();
  FilePositionGuard(const FilePositionGuard&) = delete;
  FilePositionGuard& operator=(const FilePositionGuard&) = delete;

 private:
  DiskFile& file_;
  int64_t savedPosition_;
  uint32_t savedCloseCount_;
};
