// readHeader: one block header at the archive's current position into its record, with the
// checks of size, CRC and position that keep a damaged or hostile archive from sending the
// reader backwards, outside a header, or into an endless walk.
#include <cstring>

#include "archive/Archive.h"
#include "archive/FileAttributes.h"
#include "archive/HeaderBuffer.h"
#include "archive/UnicodeName.h"
#include "crypto/PasswordKey.h"
#include "platform/ErrorReporter.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

// Headers that start before this offset from the marker are never encrypted: the marker and a
// 13-byte main header.
constexpr int64_t FirstEncryptedOffset = 20;

void reportBrokenHeader(const char* name) { reportError(resourceText(TextFileHeaderBroken), name); }

// Blocks the reader only steps over (signatures, and kinds it does not know) are read whole,
// and their header CRC covers all of it. File and sub-block headers are checked as they are
// read, the main header by the identification; an end header is accepted as it stands, and an
// old comment block is not read whole.
bool steppedOverWhole(uint8_t headType) {
  return headType != FileHeadType && headType != SubHeadType && headType != MainHeadType &&
         headType != EndArcHeadType && headType != OldCommentType;
}

// "/" becomes "\" and ":" becomes "_", stepping over double-byte characters.
void normaliseName(char* name) {
  for (char* p = name; *p != 0; p = nextChar(p)) {
    if (*p == '/')
      *p = '\\';
    else if (*p == ':')
      *p = '_';
  }
}

void normaliseName(WideChar* name) {
  for (WideChar* p = name; *p != 0; p++) {
    if (*p == u'/')
      *p = u'\\';
    else if (*p == u':')
      *p = u'_';
  }
}

// The extended times: per time a 4-bit group (present, extra second, remainder byte count).
void readExtendedTimes(HeaderBuffer& buf, FileHeader& h) {
  uint16_t word = buf.getWord();
  CalendarTime* times[4] = {&h.mtime, &h.ctime, &h.atime, &h.arcTime};
  for (int i = 0; i < 4; i++) {
    uint32_t g = (word >> ((3 - i) * 4)) & 0xF;
    if ((g & 8) == 0) continue;
    CalendarTime& t = *times[i];
    if (i > 0) t.setFromDosTime(buf.getDword());
    if (g & 4) t.second += 1;
    t.remainder = 0;
    uint32_t n = g & 3;
    for (uint32_t j = 0; j < n; j++)
      t.remainder |= int32_t(uint32_t(buf.getByte()) << ((j + 3 - n) * 8));
  }
}

void readUnicodeName(FileHeader& h, const uint8_t* field, size_t kept) {
  size_t narrowLength = strnlen(reinterpret_cast<const char*>(field), kept);
  if (narrowLength == h.nameSize) {
    utf8ToWide(field, kept, h.fileNameW, NameBufferSize - 1);
    // The narrow name gets the form of a stored narrow name: ANSI, then OEM.
    char ansi[NameBufferSize];
    if (!wideToAnsi(h.fileNameW, ansi, NameBufferSize)) ansi[0] = 0;
    if (ansi[0] != 0) ansiToOem(ansi, h.fileName, NameBufferSize);
  } else {
    size_t count = size_t(h.nameSize) - narrowLength - 1;
    decodeName(field, kept, narrowLength + 1, count, h.fileNameW, NameBufferSize);
  }
  if (h.fileNameW[0] == 0) h.flags &= uint16_t(~FileUnicodeName);
}

void readFileHeader(HeaderBuffer& buf, FileHeader& h, bool subBlock) {
  h.packSize = buf.getDword();
  h.unpSize = buf.getDword();
  h.hostOs = buf.getByte();
  h.fileCrc = buf.getDword();
  h.fileTime = buf.getDword();
  h.unpVer = buf.getByte();
  h.method = buf.getByte();
  h.nameSize = buf.getWord();
  h.fileAttr = buf.getDword();
  if (h.flags & FileLargeSizes) {
    h.highPackSize = buf.getDword();
    h.highUnpSize = buf.getDword();
  } else {
    h.highPackSize = 0;
    h.highUnpSize = 0;
    // Without large sizes, 0xFFFFFFFF stands for an unknown size: make it "very large".
    if (h.unpSize == 0xFFFFFFFFu) {
      h.unpSize = 0;
      h.highUnpSize = 0x7FFFFFFF;
    }
  }
  h.fullPackSize = int64_t((uint64_t(h.highPackSize) << 32) | h.packSize);
  h.fullUnpSize = int64_t((uint64_t(h.highUnpSize) << 32) | h.unpSize);

  uint8_t field[NameFieldLimit + 1];
  size_t kept = h.nameSize < NameFieldLimit ? h.nameSize : NameFieldLimit;
  buf.getBytes(field, kept);
  field[kept] = 0;
  // The rest of an over-long field is stepped over so the fields after it stay in place.
  buf.skip(size_t(h.nameSize) - kept);
  copyTerminated(h.fileName, reinterpret_cast<const char*>(field), NameBufferSize);

  if (subBlock) {
    int64_t dataLength = int64_t(h.headSize) - h.nameSize - int64_t(FileHeaderFixedSize);
    if (h.flags & FileHasSalt) dataLength -= int64_t(SaltBytes);
    h.subData.truncate(0);
    if (dataLength > 0) {
      h.subData.add(uint32_t(dataLength));
      buf.getBytes(h.subData.data(), size_t(dataLength));
    }
    h.fileNameW[0] = 0;
  } else {
    h.fileNameW[0] = 0;
    if (h.flags & FileUnicodeName) readUnicodeName(h, field, kept);
    normaliseName(h.fileName);
    normaliseName(h.fileNameW);
    if (h.unpVer < 20 && (h.fileAttr & FileAttrDirectory)) h.flags |= FileDirectoryMask;
    replaceUnknownHostAttributes(h);
  }

  if (h.flags & FileHasSalt) buf.getBytes(h.salt, SaltBytes);
  h.mtime.setFromDosTime(h.fileTime);
  h.ctime = CalendarTime();
  h.atime = CalendarTime();
  h.arcTime = CalendarTime();
  if (h.flags & FileExtendedTimes) readExtendedTimes(buf, h);
}

}  // namespace

size_t Archive::readHeader() {
  headersRanOut = false;
  if (!isOpen()) return 0;
  curBlockPos = tell();
  const bool decrypt = encryptedHeaders && curBlockPos >= markerOffset + FirstEncryptedOffset;
  HeaderBuffer buf(this, decrypt ? &headerKey : nullptr);

  if (decrypt) {
    uint8_t salt[SaltBytes];
    int got = read(salt, SaltBytes);
    if (got < int(SaltBytes)) {
      if (got > 0) {
        reportError(resourceText(TextUnexpectedEnd), name());
        brokenHeader = true;
        errorReporter().raiseExitCode(Warning);
      } else {
        headersRanOut = true;
      }
      return 0;
    }
    char* text = password->data();
    if (text[0] == 0 &&
        !askPasswordPrompt(PasswordPurpose::Headers, name(), text, PasswordCapacity)) {
      close();
      errorReporter().fatalExit(UserBreak);
    }
    setPasswordKey(&headerKey, text, salt, mainHeader.encryptVersion >= UnpackVersion36, false,
                   false);
  }

  buf.fill(BaseHeaderSize);
  if (buf.dataSize == 0) {
    int64_t fileLength = length();
    if (curBlockPos > fileLength || nextBlockPos > fileLength) {
      reportError(resourceText(TextUnexpectedEnd), name());
      errorReporter().raiseExitCode(Warning);
    } else {
      headersRanOut = true;
    }
    return 0;
  }
  // A header cut by the end of the file: whatever its fields say is not there to be trusted
  // (a name cut to nothing would name the destination itself).
  auto endsCut = [&]() {
    if (!buf.cut) return false;
    reportError(resourceText(TextUnexpectedEnd), name());
    brokenHeader = true;
    errorReporter().raiseExitCode(Warning);
    return true;
  };
  if (endsCut()) return 0;

  const uint16_t headCrc = buf.getWord();
  const uint8_t headType = buf.getByte();
  const uint16_t flags = buf.getWord();
  const uint16_t headSize = buf.getWord();
  if (headSize < BaseHeaderSize) {
    reportBrokenHeader("???");
    brokenHeader = true;
    errorReporter().raiseExitCode(ChecksumError);
    return 0;
  }

  if (headType == OldCommentType || (headType == MainHeadType && (flags & MainEmbeddedComment)))
    buf.fill(6);  // the embedded old-style comment itself is not read
  else
    buf.fill(headSize - BaseHeaderSize);
  // Decrypted with a wrong key the size is garbage and seems cut too: the CRC check below
  // tells the wrong password first.
  if (!decrypt && endsCut()) return 0;

  // Positions are computed unsigned: a hostile size wraps instead of overflowing, and the
  // position check below catches the wrap.
  uint64_t next = uint64_t(curBlockPos) + headSize;

  switch (headType) {
    case MainHeadType:
      mainHeader.headCrc = headCrc;
      mainHeader.headType = headType;
      mainHeader.flags = flags;
      mainHeader.headSize = headSize;
      mainHeader.reserved1 = buf.getWord();
      mainHeader.reserved2 = buf.getDword();
      mainHeader.encryptVersion = (flags & MainHasEncryptVersion) ? buf.getByte() : 0;
      break;
    case EndArcHeadType:
      endHeader.headCrc = headCrc;
      endHeader.headType = headType;
      endHeader.flags = flags;
      endHeader.headSize = headSize;
      endHeader.dataCrc = (flags & EndHasDataCrc) ? buf.getDword() : 0;
      endHeader.volumeNumber = (flags & EndHasVolumeNumber) ? buf.getWord() : 0;
      break;
    case FileHeadType:
    case SubHeadType: {
      const bool subBlock = headType == SubHeadType;
      FileHeader& h = subBlock ? subHeader : fileHeader;
      h.headCrc = headCrc;
      h.headType = headType;
      h.flags = flags;
      h.headSize = headSize;
      readFileHeader(buf, h, subBlock);
      next += uint64_t(h.fullPackSize);
      uint16_t computed = uint16_t(~buf.crc((flags & FileOldComment) != 0));
      if (computed != headCrc) {
        if (subBlock) {
          size_t len = std::strlen(h.fileName);
          if (len + 5 < NameBufferSize) std::memcpy(h.fileName + len, "- ???", 6);
        }
        brokenHeader = true;
        errorReporter().raiseExitCode(Warning);
        reportBrokenHeader(oemToAnsi(h.fileName));
      }
      break;
    }
    default:
      if (flags & FlagHasDataSize) next += buf.getDword();
      break;
  }

  headerCrc = uint16_t(~buf.crc(false));
  curHeaderType = headType;
  // A block of a kind the reader does not know is stepped over, but not when its header is
  // damaged: a changed type byte of a file header would otherwise lose the entry without a word.
  // An old comment block holds its text inside the header and never has a data area: one
  // with a data size is a file or sub-block header whose type byte changed (0x74 and 0x75
  // differ in one bit), and its entry would be stepped over without a word as well.
  const bool oldCommentWithData = headType == OldCommentType && (flags & FlagHasDataSize) != 0;
  if (!decrypt && ((steppedOverWhole(headType) && headerCrc != headCrc) || oldCommentWithData)) {
    reportBrokenHeader("???");
    brokenHeader = true;
    errorReporter().raiseExitCode(Warning);
  }

  if (decrypt) {
    next += buf.padding() + SaltBytes;
    if (headerCrc != headCrc) {
      bool forgiven = false;
      if (headType == EndArcHeadType && (flags & EndZeroTail)) {
        // An end header whose encrypted tail is all zeros is accepted as it is.
        FilePositionGuard guard(*this);
        uint8_t tail[7];
        int64_t here = tell();
        if (here >= 7 && seek(here - 7, SeekBegin) && read(tail, 7) == 7) {
          static const uint8_t zeros[7] = {};
          forgiven = std::memcmp(tail, zeros, 7) == 0;
        }
      }
      if (!forgiven) {
        reportError(resourceText(TextEncryptedCrcFailed), name());
        close();
        brokenHeader = true;
        errorReporter().raiseExitCode(ChecksumError);
        return 0;
      }
    }
    if (endsCut()) return 0;
  }

  nextBlockPos = int64_t(next);
  if (nextBlockPos <= curBlockPos) {
    reportBrokenHeader("???");
    brokenHeader = true;
    errorReporter().raiseExitCode(ChecksumError);
    return 0;
  }
  return buf.dataSize;
}

bool Archive::reportMissingEnd() {
  if (!headersRanOut) return false;
  headersRanOut = false;
  reportError(resourceText(TextUnexpectedEnd), name());
  errorReporter().raiseExitCode(Warning);
  return true;
}

void Archive::seekToNext() {
  // A hostile size can put the next block past what the system can address. That is past the
  // end of the file too: stand at the end, and the next read reports the unexpected end.
  if (!seekRaw(nextBlockPos, SeekBegin)) seek(0, SeekEnd);
}

size_t Archive::searchBlock(uint8_t type) {
  uint32_t count = 0;
  size_t size;
  while ((size = readHeader()) != 0) {
    if (++count % 128 == 0) errorReporter().waitPoint();
    if (curHeaderType == type) return size;
    if (curHeaderType == EndArcHeadType) return 0;
    seekToNext();
  }
  return 0;
}

size_t Archive::searchSubBlock(const char* subName) {
  size_t size;
  while ((size = searchBlock(SubHeadType)) != 0) {
    if (std::strcmp(subHeader.fileName, subName) == 0) return size;
    seekToNext();
  }
  return 0;
}
