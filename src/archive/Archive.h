// An archive file: a DiskFile with the archive's header records, block positions and flags.
//
// Opening finds the marker (at the start, or anywhere in the first 512 KiB when the archive is
// appended to a module), checks the main header and scans the sub-blocks after it for a
// comment. Then the header reader walks the blocks one by one; each call overwrites the record
// of its kind (mainHeader, fileHeader, subHeader, endHeader).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/BlockFormat.h"
#include "crypto/Aes.h"
#include "crypto/PasswordKey.h"
#include "platform/DiskFile.h"

class Archive : public DiskFile {
 public:
  // password: the one the headers are decrypted with. A password asked for encrypted headers is
  // kept in it, so the caller's files use it too. Null: a private, empty one.
  explicit Archive(PasswordText* password = nullptr);
  ~Archive() override;

  // Opens and identifies (broken main headers refused); logs "unknown or damaged" and closes
  // the file when it is no archive. Used for the comment read.
  bool openForComment(const char* name, const WideChar* wideName);
  // identify; a file that is no archive ends the run (fatal exit 2). Used for new volumes.
  void checkVolume(bool acceptBroken);
  // Finds the marker, reads and checks the main header, notes the comment.
  bool identify(bool acceptBroken);

  // Reads the header at the current position into its record: the logical header size, or 0
  // when no valid header could be read.
  size_t readHeader();
  // Ends a walk that readHeader ended with 0: when the headers simply ran out at a block
  // boundary, before an end-of-archive block, the archive was cut there (a download cut off
  // after an entry looks complete otherwise): logs the unexpected end with the archive's name
  // and sets exit code 1. Nothing is logged when no header was left to read for another reason
  // (that reason was reported). True when it logged.
  bool reportMissingEnd();
  void seekToNext();
  // Reads headers until one of this type (its size) or none is left (0). An end-of-archive
  // header ends the search unless it is the type searched.
  size_t searchBlock(uint8_t type);
  // Reads headers until a sub-block of exactly this name; 0 at the end of the headers.
  size_t searchSubBlock(const char* name);

  // The header in effect for data reading: the sub-block's after a sub-block header.
  FileHeader& currentDataHeader() { return curHeaderType == SubHeadType ? subHeader : fileHeader; }

  PasswordText* password;
  AesCipher headerKey;
  uint8_t markHead[MarkerSize] = {};
  uint8_t curHeaderType = 0;
  MainHeader mainHeader;
  FileHeader fileHeader;
  EndArchiveHeader endHeader;
  FileHeader subHeader;
  int64_t curBlockPos = 0;
  int64_t nextBlockPos = 0;
  int64_t markerOffset = 0;
  bool solid = false;
  bool volume = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool brokenHeader = false;
  // The last readHeader found the file's end exactly where a header would begin.
  bool headersRanOut = false;
  uint16_t headerCrc = 0;

 private:
  bool findMarker();
  PasswordText ownPassword_;
};
