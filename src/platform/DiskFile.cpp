// DiskFile's behaviour: the open-file table, failure reports, the write retry and the position
// guard. The system calls themselves are in posix/ and win32/ (FileCalls.h).
#include "platform/DiskFile.h"

#include <climits>
#include <cstring>

#include "platform/CalendarTime.h"
#include "platform/ErrorReporter.h"
#include "platform/FileCalls.h"
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/UserInterface.h"

namespace {

DiskFile* OpenFileTable[OpenFileTableSize];
// Non-zero while closeAllOpenFiles runs: a file whose close fails then keeps its slot, so the
// sweep can report that not everything was closed.
int CloseAllNesting = 0;

}  // namespace

DiskFile* openFileTableSlot(int i) {
  return i >= 0 && i < OpenFileTableSize ? OpenFileTable[i] : nullptr;
}

DiskFile::DiskFile() {
  name_[0] = 0;
  wideName_[0] = 0;
}

DiskFile::~DiskFile() {
  if (isOpen()) {
    if (createdNew) {
      closeAndDelete();
    } else {
      close();
    }
  }
  release(ahead_);
  // A slot must never outlive its file: the fatal exit would close through a dangling pointer.
  if (!inTable_) return;
  for (DiskFile*& slot : OpenFileTable) {
    if (slot == this) slot = nullptr;
  }
}

void DiskFile::storeNames(const char* name, const WideChar* wideName) {
  if (wideName != nullptr && wideName != wideName_) {
    copyTerminated(wideName_, wideName, NameBufferSize);
  } else if (wideName == nullptr) {
    wideName_[0] = 0;
  }
  if (name != nullptr) {
    if (name != name_) copyTerminated(name_, name, NameBufferSize);
  } else {
    // A converted name may need more bytes than the field holds: convert in full, then cut at a
    // character boundary.
    char converted[NameBufferSize * 4];
    if (!wideToAnsi(wideName_, converted, sizeof converted)) converted[0] = 0;
    cutAnsiText(converted, NameBufferSize - 1);
    copyTerminated(name_, converted, NameBufferSize);
  }
}

void DiskFile::enterInTable() {
  if (inTable_) {
    for (DiskFile* slot : OpenFileTable) {
      if (slot == this) return;  // reopened without a close: one slot is enough
    }
  }
  for (DiskFile*& slot : OpenFileTable) {
    if (slot == nullptr) {
      slot = this;
      inTable_ = true;
      return;
    }
  }
}

void DiskFile::removeFromTable() {
  if (!inTable_) return;
  for (DiskFile*& slot : OpenFileTable) {
    if (slot == this) {
      slot = nullptr;
      break;
    }
  }
  inTable_ = false;
}

bool DiskFile::open(const char* name, const WideChar* wideName, bool forUpdate, bool shareWrite) {
  intptr_t handle = sysOpenFile(name, wideName, forUpdate, shareWrite || openShared);
  createdNew = false;
  if (handle == InvalidHandle) return false;
  handle_ = handle;
  position_ = 0;
  cachedLength_ = -1;
  lengthFixed_ = !forUpdate && !shareWrite && !openShared;
  knownDiskFile_ = false;
  storeNames(name, wideName);
  enterInTable();
  return true;
}

bool DiskFile::openOrReport(const char* name, const WideChar* wideName) {
  if (open(name, wideName, false, false)) return true;
  char shown[NameBufferSize];
  if (name != nullptr) {
    copyTerminated(shown, name, sizeof shown);
  } else if (wideName == nullptr || !wideToAnsi(wideName, shown, sizeof shown)) {
    shown[0] = 0;
  }
  errorReporter().reportOpenFailure(shown);
  return false;
}

bool DiskFile::create(const char* name, const WideChar* wideName, bool shareRead) {
  return createFile(name, wideName, shareRead, false);
}

bool DiskFile::createNew(const char* name, const WideChar* wideName, bool shareRead) {
  return createFile(name, wideName, shareRead, true);
}

bool DiskFile::createFile(const char* name, const WideChar* wideName, bool shareRead,
                          bool mustBeNew) {
  handle_ = sysCreateFile(name, wideName, shareRead || openShared, mustBeNew);
  createdNew = true;
  position_ = handle_ == InvalidHandle ? -1 : 0;
  cachedLength_ = -1;
  lengthFixed_ = false;
  knownDiskFile_ = mustBeNew && NewFileIsDiskFile && handle_ != InvalidHandle;
  storeNames(name, wideName);
  if (handle_ == InvalidHandle) return false;
  enterInTable();
  return true;
}

bool DiskFile::createOrReport(const char* name, const WideChar* wideName, bool shareRead) {
  if (create(name, wideName, shareRead)) return true;
  errorReporter().raiseExitCode(CreateError);
  errorReporter().reportCreateFailure(name_);
  return false;
}

bool DiskFile::close() {
  bool result = true;
  if (ahead_ != nullptr) {
    release(ahead_);
    ahead_ = nullptr;
  }
  if (isOpen()) {
    result = sysCloseFile(handle_);
    if (result || CloseAllNesting == 0) removeFromTable();
    handle_ = InvalidHandle;
    position_ = cachedLength_ = -1;
    lengthFixed_ = false;
    knownDiskFile_ = false;
    if (!result && reportErrors) errorReporter().reportCloseFailure(name_);
  }
  closeCount++;
  return result;
}

bool DiskFile::closeAndDelete() {
  if (isOpen()) close();
  return deleteFile(name_, wideName_);
}

void DiskFile::setReadAhead(size_t bytes) {
  dropReadAhead();
  if (bytes == 0 || !isOpen() || tell() < 0) return;
  ahead_ = static_cast<ReadAhead*>(allocate(sizeof(ReadAhead) + bytes));
  if (ahead_ == nullptr) return;  // reads go to the system as before
  ahead_->bytes = reinterpret_cast<uint8_t*>(ahead_ + 1);
  ahead_->capacity = bytes;
  ahead_->start = 0;
  ahead_->size = 0;
}

void DiskFile::dropReadAhead() {
  if (ahead_ == nullptr) return;
  release(ahead_);
  ahead_ = nullptr;
  int64_t logical = position_;
  forgetPosition();
  if (isOpen() && logical >= 0) seekRaw(logical, SeekBegin);
}

int DiskFile::readAhead(uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ReadAhead& a = *ahead_;
    if (position_ >= a.start && position_ < a.start + int64_t(a.size)) {
      size_t offset = size_t(position_ - a.start);
      size_t n = a.size - offset < size - done ? a.size - offset : size - done;
      std::memcpy(buffer + done, a.bytes + offset, n);
      done += n;
      position_ += int64_t(n);
      continue;
    }
    int64_t ignored;
    if (!sysSetFilePointer(handle_, position_, SeekBegin, &ignored))
      return done > 0 ? int(done) : -1;
    int got = sysReadFile(handle_, a.bytes, a.capacity);
    if (got < 0) return done > 0 ? int(done) : -1;
    a.start = position_;
    a.size = size_t(got);
    if (got == 0) break;
  }
  return int(done);
}

int DiskFile::readRaw(void* buffer, size_t size) {
  // Small reads come from the read-ahead buffer; large ones go past it.
  if (ahead_ != nullptr && size < ahead_->capacity / 2)
    return readAhead(static_cast<uint8_t*>(buffer), size);
  if (ahead_ != nullptr) {
    int64_t ignored;
    ahead_->size = 0;
    if (!sysSetFilePointer(handle_, position_, SeekBegin, &ignored)) return -1;
  }
  // A read may deliver fewer bytes than asked; the count must fit the int result.
  if (size > size_t(INT_MAX)) size = size_t(INT_MAX);
  int n = sysReadFile(handle_, buffer, size);
  // Some devices refuse large reads: try once more with a size they accept.
  if (n == -1 && size > 20000 && isDevice()) n = sysReadFile(handle_, buffer, 20000);
  if (n >= 0 && position_ >= 0) {
    position_ += n;
  } else {
    forgetPosition();
  }
  return n;
}

int DiskFile::read(void* buffer, size_t size) {
  int n = readRaw(buffer, size);
  if (n != -1 || !reportErrors) return n;
  errorReporter().reportReadFailure(name_);
}

uint8_t DiskFile::readByte() {
  uint8_t byte = 0;
  read(&byte, 1);
  return byte;
}

void DiskFile::write(const void* buffer, size_t size) {
  if (size == 0) return;
  dropReadAhead();
  for (;;) {
    size_t written = 0;
    const bool ok = sysWriteFile(handle_, buffer, size, &written);
    if (ok && position_ >= 0) {
      position_ += int64_t(size);
    } else {
      forgetPosition();
    }
    if (ok || !reportErrors) return;
    if (!askRetryWritePrompt(name_)) errorReporter().reportWriteFailure(name_);
    // The whole buffer is written again, so a partial write is taken back first.
    if (written > 0 && written < size) seek(tell() - int64_t(written), SeekBegin);
  }
}

bool DiskFile::seekRaw(int64_t offset, int origin) {
  if (!isOpen()) return true;
  // With a read-ahead buffer the system's position is set by the next read.
  if (ahead_ != nullptr && origin == SeekCurrent) {
    offset += position_;
    origin = SeekBegin;
  }
  // Within the buffer no call is needed; elsewhere the system is asked, so that a position it
  // refuses fails here, as it does without the buffer, and not at the next read.
  if (ahead_ != nullptr && origin == SeekBegin && offset >= ahead_->start &&
      offset <= ahead_->start + int64_t(ahead_->size)) {
    position_ = offset;
    return true;
  }
  if (offset < 0 && origin == SeekCurrent) {
    offset += tell();
    origin = SeekBegin;
  } else if (offset < 0 && origin == SeekEnd) {
    offset += length();
    origin = SeekBegin;
  }
  if (origin == SeekBegin && offset == position_) return true;
  int64_t position;
  // A refused move leaves the position where it was, for the system and for this object.
  if (!sysSetFilePointer(handle_, offset, origin, &position)) return false;
  position_ = position;
  return true;
}

bool DiskFile::seek(int64_t offset, int origin) {
  bool ok = seekRaw(offset, origin);
  if (!ok && reportErrors) errorReporter().reportSeekFailure(name_);
  return ok;
}

int64_t DiskFile::tell() {
  if (position_ >= 0 && isOpen()) return position_;
  int64_t position;
  if (sysSetFilePointer(handle_, 0, SeekCurrent, &position)) {
    if (isOpen()) position_ = position;
    return position;
  }
  if (reportErrors) errorReporter().reportSeekFailure(name_);
  return -1;
}

int64_t DiskFile::length() {
  if (lengthFixed_ && cachedLength_ >= 0) return cachedLength_;
  int64_t result;
  {
    FilePositionGuard guard(*this);
    seek(0, SeekEnd);
    result = tell();
  }
  if (lengthFixed_) cachedLength_ = result;
  return result;
}

void DiskFile::setLengthAndRewind(int64_t size) {
  if (seekRaw(size, SeekBegin)) {
    // The system call may query the position itself; it does not move it.
    sysSetEndOfFile(handle_);
    seek(0, SeekBegin);
  }
}

bool DiskFile::setTimes(const CalendarTime* modification, const CalendarTime* creation,
                        const CalendarTime* access) {
  FileTime m = 0, c = 0, a = 0;
  bool hasM = modification != nullptr && modification->isSet();
  bool hasC = creation != nullptr && creation->isSet();
  bool hasA = access != nullptr && access->isSet();
  if (hasM) m = modification->toFileTime();
  if (hasC) c = creation->toFileTime();
  if (hasA) a = access->toFileTime();
  return sysSetFileTimes(handle_, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
}

bool DiskFile::setAttributesByName(uint32_t attributes) {
  return setFileAttr(name_, wideName_, attributes);
}

bool DiskFile::isDevice() {
  if (!isOpen() || knownDiskFile_) return false;
  int type = sysFileType(handle_);
  return type == 2 || type == 3;
}

bool closeAllOpenFiles() {
  CloseAllNesting++;
  bool result = true;
  // Every handle is closed before any file is deleted: a second handle on a half-written output
  // (a stream of it, a reader) would otherwise make its deletion fail.
  DiskFile* created[OpenFileTableSize];
  int createdCount = 0;
  for (DiskFile*& slot : OpenFileTable) {
    if (slot == nullptr) continue;
    DiskFile* file = slot;
    file->reportErrors = false;
    if (file->close()) {
      slot = nullptr;
      if (file->createdNew) created[createdCount++] = file;
    } else {
      result = false;
    }
  }
  for (int i = 0; i < createdCount; i++) {
    if (!deleteFile(created[i]->name(), created[i]->wideName())) result = false;
  }
  CloseAllNesting--;
  return result;
}

FilePositionGuard::FilePositionGuard(DiskFile& file)
    : file_(file), savedPosition_(file.tell()), savedCloseCount_(file.closeCount) {}

FilePositionGuard::~FilePositionGuard() {
  if (file_.closeCount == savedCloseCount_) file_.seek(savedPosition_, SeekBegin);
}
