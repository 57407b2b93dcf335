// The byte form of the headers the packer writes: main, file, sub-block and end-of-archive
// headers, the extended times field and the encoded Unicode name. Pure functions over byte
// vectors, so that the writer, the volume splitter and the tests share one definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/BlockFormat.h"
#include "archive/FileAttributes.h"

// The marker, block types, flags, methods and host codes are the reader's own definitions: one
// description of the format.

// One time of an entry as the archive keeps it: a DOS date-time, an odd second the DOS form
// cannot hold, and the part below the second in 100 ns units (below 10^7, so 24 bits do).
struct EntryTime {
  bool present = false;
  uint32_t dosTime = 0;
  bool extraSecond = false;
  uint32_t remainder = 0;
};

// Everything a file or sub-block header carries. Sizes are full 64-bit values; the builder
// decides whether the high halves are needed.
struct EntryRecord {
  uint8_t headType = FileHeadType;
  uint16_t flags = 0;  // FileSolid, FileDirectoryMask, FileEncrypted, the split flags
  uint64_t packSize = 0;
  uint64_t unpSize = 0;
  uint8_t hostOs = HostWin32;
  uint32_t fileCrc = 0;
  uint8_t unpVer = 29;
  uint8_t method = MethodStored;
  uint32_t fileAttr = 0;  // attributes; for a sub-block its flags (0x1 = UTF-16 text)
  std::string name;       // narrow name as stored ("\" separated) or the sub-block type
  std::u16string nameW;   // the Unicode name; empty when the narrow name is the whole truth
  bool hasSalt = false;
  uint8_t salt[8] = {};
  // mtime, ctime, atime, arcTime. times[0].dosTime is the header's fileTime.
  EntryTime times[4];
  bool forceLargeSizes = false;  // the header must keep its size when sizes grow later
};

// Sets headSize and headCrc of a header whose 7 base bytes are in place.
void sealHeader(std::vector<uint8_t>& header);
uint16_t headerCrc(const uint8_t* header, size_t size);

std::vector<uint8_t> buildMainHeader(uint16_t flags);
std::vector<uint8_t> buildEndHeader(uint16_t flags, uint32_t dataCrc = 0,
                                    uint16_t volumeNumber = 0);
// A file or sub-block header, sealed. False when the name cannot be represented (too long).
bool buildFileHeader(const EntryRecord& entry, std::vector<uint8_t>& header);

// The extended times field (flags word and the groups), empty when no time needs it.
std::vector<uint8_t> encodeExtendedTimes(const EntryTime times[4]);
// The name field of a Unicode name: narrow name, a zero byte, the encoded wide name.
std::vector<uint8_t> encodeUnicodeName(const std::string& narrow, const std::u16string& wide);

// Names longer than this do not survive the reader's 1024-character buffers.
constexpr size_t MaxStoredNameLength = 1023;
