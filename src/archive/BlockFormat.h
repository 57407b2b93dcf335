// The block layout of a version 2.9 archive and the header records the reader fills.
//
// An archive is a marker block followed by a main header, file headers (each followed by its
// packed data), sub-blocks (each followed by its data) and usually an end-of-archive header.
// All numbers are little-endian; sizes and positions in the file are 64-bit. A header record is
// overwritten by the next header of its kind: what a caller needs longer, it copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CalendarTime.h"
#include "platform/Memory.h"
#include "platform/Strings.h"

constexpr size_t MarkerSize = 7;
constexpr size_t BaseHeaderSize = 7;  // headCrc, headType, flags, headSize
constexpr size_t MainHeaderSize = 13;
constexpr size_t FileHeaderFixedSize = 32;  // up to the name, without the large sizes
constexpr size_t NameFieldLimit = 4095;     // bytes of a name field that are kept
constexpr size_t SaltBytes = 8;

// The marker of a version 2.9 archive, compared byte for byte.
extern const uint8_t ArchiveMarker[MarkerSize];

// An archive behind a module is looked for in the first MarkerSearchSize bytes of the file;
// its marker must start within the first MarkerSearchLimit of them.
constexpr size_t MarkerSearchSize = 0x80000;
constexpr size_t MarkerSearchLimit = MarkerSearchSize - 16;

enum BlockType : uint8_t {
  MainHeadType = 0x73,
  FileHeadType = 0x74,
  OldCommentType = 0x75,
  SignatureType = 0x76,
  OldSignatureType = 0x79,
  SubHeadType = 0x7A,
  EndArcHeadType = 0x7B,
};

// Common to every block type: a data area of a size given in the header follows.
constexpr uint16_t FlagHasDataSize = 0x8000;

// Main header flags.
constexpr uint16_t MainVolume = 0x0001;
constexpr uint16_t MainEmbeddedComment = 0x0002;
constexpr uint16_t MainSolid = 0x0008;
constexpr uint16_t MainNewVolumeNaming = 0x0010;
constexpr uint16_t MainEncryptedHeaders = 0x0080;
constexpr uint16_t MainFirstVolume = 0x0100;
constexpr uint16_t MainHasEncryptVersion = 0x0200;

// File and sub-block header flags.
constexpr uint16_t FileContinuedFromPrevious = 0x0001;
constexpr uint16_t FileContinuesInNext = 0x0002;
constexpr uint16_t FileEncrypted = 0x0004;
constexpr uint16_t FileOldComment = 0x0008;
constexpr uint16_t FileSolid = 0x0010;
constexpr uint16_t FileDirectoryMask = 0x00E0;  // all three bits set: a directory
constexpr uint16_t FileLargeSizes = 0x0100;
constexpr uint16_t FileUnicodeName = 0x0200;
constexpr uint16_t FileHasSalt = 0x0400;
constexpr uint16_t FileVersionSuffix = 0x0800;
constexpr uint16_t FileExtendedTimes = 0x1000;

// End-of-archive flags.
constexpr uint16_t EndNextVolume = 0x0001;
constexpr uint16_t EndHasDataCrc = 0x0002;
constexpr uint16_t EndZeroTail = 0x0004;
constexpr uint16_t EndHasVolumeNumber = 0x0008;

// Sub-block flags (the fileAttr field of a sub-block header).
constexpr uint32_t SubDataIsUtf16 = 0x1;

// Compression methods and the unpack versions this reader decodes.
constexpr uint8_t MethodStored = 0x30;
constexpr uint8_t MethodBest = 0x35;
constexpr uint8_t UnpackVersion29 = 29;
constexpr uint8_t UnpackVersion36 = 36;

struct MainHeader {
  uint16_t headCrc = 0;
  uint8_t headType = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;  // 0 unless MainHasEncryptVersion
};

struct EndArchiveHeader {
  uint16_t headCrc = 0;
  uint8_t headType = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
  uint32_t dataCrc = 0;
  uint16_t volumeNumber = 0;
};

// A file header (type 0x74), and the same layout for sub-blocks (type 0x7A).
struct FileHeader {
  uint16_t headCrc = 0;
  uint8_t headType = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
  uint32_t packSize = 0;
  uint32_t unpSize = 0;
  uint8_t hostOs = 0;
  uint32_t fileCrc = 0;
  uint32_t fileTime = 0;
  uint8_t unpVer = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t fileAttr = 0;  // a sub-block's flags in sub-block headers
  uint32_t highPackSize = 0;
  uint32_t highUnpSize = 0;
  char fileName[NameBufferSize] = {};       // OEM code page as stored, "/" -> "\", ":" -> "_"
  WideChar fileNameW[NameBufferSize] = {};  // empty unless a Unicode name was decoded
  GrowArray<uint8_t> subData;               // sub-block headers: the data field inside the header
  uint8_t salt[SaltBytes] = {};
  CalendarTime mtime;
  CalendarTime ctime;
  CalendarTime atime;
  CalendarTime arcTime;
  int64_t fullPackSize = 0;
  int64_t fullUnpSize = 0;

  bool isDirectory() const { return (flags & FileDirectoryMask) == FileDirectoryMask; }
  bool hasFlag(uint16_t flag) const { return (flags & flag) != 0; }
};

// True exactly for the seven marker bytes.
bool isMarker(const uint8_t* bytes);
