#include "archive/HeaderWalk.h"

#include "archive/Archive.h"
#include "platform/DiskFile.h"
#include "platform/UserInterface.h"

HeaderWalk walkHeaders(Archive& archive) {
  HeaderWalk walk;
  if (!archive.isOpen() || archive.encryptedHeaders) return walk;
  // The identification reads the blocks right after the main header and has reported what
  // it found broken there already.
  if (archive.brokenHeader) {
    walk.result = HeaderWalkResult::Damaged;
    return walk;
  }

  const int64_t savedPosition = archive.tell();
  const int64_t savedCur = archive.curBlockPos;
  const int64_t savedNext = archive.nextBlockPos;
  const int errorsBefore = runSignals().ErrorCount;

  // The walk reads a few dozen bytes and jumps to the next header; read ahead, so that a
  // file's headers cost one system call for many instead of two each.
  archive.setReadAhead(64 * 1024);
  archive.seek(archive.markerOffset + int64_t(MarkerSize), SeekBegin);
  bool continuesInNext = false;
  bool first = true;
  for (;;) {
    size_t size = archive.readHeader();
    if (size == 0) {
      // A volume may end after the entry that goes on in the next one without an end block.
      if (!(archive.volume && continuesInNext)) archive.reportMissingEnd();
      break;
    }
    if (!first) walk.headers++;
    first = false;
    if (runSignals().ErrorCount > errorsBefore || archive.curHeaderType == EndArcHeadType) break;
    if (archive.curHeaderType == FileHeadType)
      continuesInNext = (archive.fileHeader.flags & FileContinuesInNext) != 0;
    archive.seekToNext();
  }
  walk.result = runSignals().ErrorCount > errorsBefore ? HeaderWalkResult::Damaged
                                                       : HeaderWalkResult::Complete;

  archive.setReadAhead(0);
  archive.seek(savedPosition, SeekBegin);
  archive.curBlockPos = savedCur;
  archive.nextBlockPos = savedNext;
  return walk;
}
