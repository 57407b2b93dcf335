// A file's attributes as stored, and when they are used as they are.
//
// Systems with DOS-style attributes (host codes 0 to 2) store them in fileAttr; for every other
// system the entry gets the plain attributes of a directory or a file instead. The header
// reader already replaces them for codes no known system has; the extraction for all systems
// without DOS-style attributes.
#pragma once

#include <cstdint>

#include "archive/BlockFormat.h"
#include "platform/FileSystem.h"

// The stored bits are the platform's FileAttr* bits, plus one only archives have.
constexpr uint32_t FileAttrVolumeLabel = 0x08;

// Host codes: the one the packer writes, the last with DOS-style attributes, and the number of
// known systems.
constexpr uint8_t HostWin32 = 2;
constexpr uint8_t LastDosAttributeHost = HostWin32;
constexpr uint8_t KnownHostCount = 6;

inline bool hasDosAttributes(const FileHeader& h) { return h.hostOs <= LastDosAttributeHost; }
inline bool isVolumeLabel(const FileHeader& h) {
  return hasDosAttributes(h) && (h.fileAttr & FileAttrVolumeLabel) != 0;
}
inline uint32_t plainAttributes(const FileHeader& h) {
  return h.isDirectory() ? FileAttrDirectory : FileAttrArchive;
}

// The header reader's step: codes of no known system get the plain attributes.
inline void replaceUnknownHostAttributes(FileHeader& h) {
  if (h.hostOs >= KnownHostCount) h.fileAttr = plainAttributes(h);
}
// The extraction's step: every system without DOS-style attributes gets the plain attributes.
inline void replaceForeignAttributes(FileHeader& h) {
  if (!hasDosAttributes(h)) h.fileAttr = plainAttributes(h);
}
