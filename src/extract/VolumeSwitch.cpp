/*
 * Closes the current volume, opens the one that follows and gives the pipe its length, along with
 * the header found there when its type matches the one left behind. The header type, position and
 * names are saved before the close, since later steps need them to find the continuation or to go
 * back. A failed open leads to one try with the old numbering, then to prompts until a volume
 * opens or the user declines.
 */
#include "extract/VolumeSwitch.h"

#include <cstring>

#include "archive/Archive.h"
#include "archive/FileAttributes.h"
#include "archive/VolumeName.h"
#include "extract/DataPipe.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

bool openVolume(Archive& archive, const char* name, const WideChar* wideName) {
  return archive.open(name, wideName[0] != 0 ? wideName : nullptr);
}

}  // namespace

bool switchVolume(Archive& archive, DataPipe& pipe) {
  const uint8_t previousType = archive.curHeaderType;
  FileHeader& inEffect = archive.currentDataHeader();
  const bool split = (previousType == FileHeadType || previousType == SubHeadType) &&
                     (inEffect.flags & FileContinuesInNext) != 0;

  // The pipe keeps its checksum without the final inversion, so a stored 0x12345678 has to meet
  // 0xEDCBA987. A mismatch is only reported, and the switch goes on.
  if (split && inEffect.unpVer >= 20 && inEffect.fileCrc != 0xFFFFFFFFu &&
      pipe.packedCrc != ~inEffect.fileCrc)
    reportError(resourceText(TextPackedCrcFailed), inEffect.fileName);

  const int64_t position = archive.tell();
  pipe.processedArcSize += archive.length();
  char current[NameBufferSize];
  WideChar currentW[NameBufferSize];
  copyTerminated(current, archive.name(), NameBufferSize);
  copyTerminated(currentW, archive.wideName(), NameBufferSize);
  const bool oldNumbering = (archive.mainHeader.flags & MainNewVolumeNaming) == 0;
  archive.close();

  char next[NameBufferSize];
  WideChar nextW[NameBufferSize];
  copyTerminated(next, current, NameBufferSize);
  copyTerminated(nextW, currentW, NameBufferSize);
  nextVolumeName(next, nextW, NameBufferSize, oldNumbering);

  bool opened = openVolume(archive, next, nextW);
  bool firstMiss = true;
  while (!opened) {
    pipe.totalArcSize = 0;
    if (firstMiss) {
      // A set renamed from a first volume with another numbering: try the old form once.
      firstMiss = false;
      char other[NameBufferSize];
      WideChar otherW[NameBufferSize];
      copyTerminated(other, current, NameBufferSize);
      copyTerminated(otherW, currentW, NameBufferSize);
      // Starts from the current name, as advancing next again would skip a volume.
      nextVolumeName(other, otherW, NameBufferSize, true);
      if (openVolume(archive, other, otherW)) {
        copyTerminated(next, other, NameBufferSize);
        opened = true;
        break;
      }
    }
    if (!askNextVolumePrompt(next)) break;
    // With the wide name emptied, openVolume passes null, so the name in next decides and not the
    // wide name that failed.
    nextW[0] = 0;
    opened = openVolume(archive, next, nextW);
  }

  if (!opened) {
    reportError(resourceText(TextVolumeMissing));
    if (openVolume(archive, current, currentW)) archive.seek(position, SeekBegin);
    return false;
  }

  archive.checkVolume(true);
  logMessage(resourceText(TextExtractingFrom), pointToName(next));

  // A split entry searches for a block of the type it left; otherwise the next header is simply
  // read.
  size_t found = split ? archive.searchBlock(previousType) : archive.readHeader();
  if (found != 0 && archive.curHeaderType == FileHeadType) {
    FileHeader& h = archive.fileHeader;
    replaceForeignAttributes(h);
    // Steps back from the end of the block to its packed data: with nextBlockPos 1000 and
    // fullPackSize 900, reading starts at 100.
    archive.seek(archive.nextBlockPos - h.fullPackSize, SeekBegin);
  }

  if (previousType == EndArcHeadType) {
    pipe.continueInVolume(nullptr, archive.length());
  } else if (found == 0 || archive.curHeaderType != previousType) {
    // No continuation in the new volume: the entry ends here, and its CRC check will tell.
    pipe.packedSizeToRead = 0;
    pipe.continueInVolume(nullptr, archive.length());
  } else {
    pipe.continueInVolume(&archive.currentDataHeader(), archive.length());
  }
  return true;
}
