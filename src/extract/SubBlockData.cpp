/*
 * Decodes the data of the archive's current sub-block, into memory or straight to a file, and
 * reads the archive comment on top of that. readComment finds the comment's sub-block,
 * readCommentData turns its bytes into ANSI text, and readSubData does the decoding and checks the
 * CRC. readSubData relies on archive.subHeader describing the block whose data comes next.
 */
#include "extract/SubBlockData.h"

#include <cstring>
#include <memory>

#include "archive/Archive.h"
#include "extract/DataPipe.h"
#include "extract/ExtractOptions.h"
#include "platform/ErrorReporter.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"
#include "unpack/Unpacker.h"

bool readSubData(Archive& archive, GrowArray<uint8_t>* bytes, DiskFile* destination,
                 VmWorkAccount* work) {
  FileHeader& sub = archive.subHeader;
  if (archive.headerCrc != sub.headCrc) {
    reportError(resourceText(TextSubHeaderBroken), sub.fileName);
    errorReporter().raiseExitCode(ChecksumError);
    return false;
  }
  if (sub.method < MethodStored || sub.method > MethodBest || sub.unpVer > UnpackVersion36) {
    reportError(resourceText(TextSubUnknownMethod), sub.fileName);
    return false;
  }
  // No data counts as success and leaves bytes untouched; a part that continues in the next volume
  // still has to be decoded.
  if (sub.packSize == 0 && (sub.flags & FileContinuesInNext) == 0) return true;

  if (destination == nullptr) {
    if (bytes == nullptr) return false;
    // Only the memory case is limited, since the whole declared size is allocated before decoding
    // starts.
    if (sub.unpSize > SubDataMemoryLimit) {
      reportError(resourceText(TextSubDataBroken), sub.fileName);
      errorReporter().raiseExitCode(ChecksumError);
      return false;
    }
  }

  const char* password = archive.password->data();
  if (sub.hasFlag(FileEncrypted) && password[0] == 0) return false;  // never asked for here
  DataPipe pipe;
  pipe.beginStream(archive, &sub, sub.packSize, password, destination, StreamMode::Write);
  if (destination == nullptr) {
    // Sized in full first: the pipe gets the raw pointer, so the array must not grow while
    // decoding.
    bytes->truncate(0);
    bytes->add(sub.unpSize);
    pipe.setToMemory(bytes->data(), sub.unpSize);
  }
  // Most sub-blocks are stored: they get no decoder.
  std::unique_ptr<Unpacker> unpacker;
  if (sub.method != MethodStored) {
    unpacker.reset(new Unpacker(pipe));
    unpacker->setVmWorkAccount(work);
    unpacker->init();
  }
  // The pipe's running CRC lacks the final inversion, hence the complement in the check below: a
  // stored 0 matches 0xFFFFFFFF.
  decodeStream(pipe, unpacker.get(), sub, sub.unpSize, false);

  // The sub-block record may have been reloaded by a volume switch; judge by the current one.
  if (pipe.unpFileCrc != ~archive.subHeader.fileCrc ||
      (destination == nullptr && pipe.curUnpWrite != int64_t(sub.unpSize))) {
    reportError(resourceText(TextSubDataBroken), archive.subHeader.fileName);
    errorReporter().raiseExitCode(ChecksumError);
    // Damaged bytes are not handed on; what was already written to destination is left to the
    // caller.
    if (bytes != nullptr) bytes->clear();
    return false;
  }
  return true;
}

size_t readCommentData(Archive& archive, GrowArray<char>& text) {
  const bool unicode = (archive.subHeader.fileAttr & SubDataIsUtf16) != 0;
  GrowArray<uint8_t> bytes;
  if (!readSubData(archive, &bytes, nullptr)) return 0;
  text.truncate(0);
  if (!unicode) {
    text.add(bytes.count());
    if (bytes.count() != 0) std::memcpy(text.data(), bytes.data(), bytes.count());
    return text.count();
  }
  // An odd last byte is dropped: 7 bytes give 3 units, and 13 bytes of ANSI space below.
  uint32_t units = bytes.count() / 2;
  GrowArray<WideChar> wide;
  wide.add(units + 1);
  leBytesToWide(bytes.data(), wide.data(), units);
  wide[units] = 0;
  GrowArray<char> ansi;
  size_t capacity = size_t(units) * 4 + 1;
  ansi.add(uint32_t(capacity));
  // A failed conversion becomes an empty text, which readComment reports as no comment.
  if (!wideToAnsi(wide.data(), ansi.data(), capacity)) ansi[0] = 0;
  size_t length = std::strlen(ansi.data());
  text.add(uint32_t(length));
  if (length != 0) std::memcpy(text.data(), ansi.data(), length);
  return length;
}

bool readComment(Archive& archive, GrowArray<char>& text) {
  // A wrong header password closes the archive while it is identified.
  if (!archive.hasComment || !archive.isOpen()) return false;
  FilePositionGuard guard(archive);
  if (archive.mainHeader.flags & MainEmbeddedComment) {
    // The old-style comment inside the main header is not extracted.
    archive.seek(archive.markerOffset + 20, SeekBegin);
    archive.readHeader();
    return false;
  }
  // The search starts at the first block after the main header.
  archive.seek(archive.markerOffset + int64_t(MarkerSize) + archive.mainHeader.headSize, SeekBegin);
  if (archive.searchSubBlock("CMT") == 0) return false;
  return readCommentData(archive, text) != 0;
}
