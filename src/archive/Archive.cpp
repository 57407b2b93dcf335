#include "archive/Archive.h"

#include <cstring>

#include "platform/ErrorReporter.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {
// The self-extractor searches its own file for the marker, so the seven bytes must not stand
// together in its image: the table is filled at start-up from a value the compiler cannot
// fold, and only the code that fills it holds the bytes, apart.
volatile uint8_t MarkerMask = 0;
}  // namespace

const uint8_t ArchiveMarker[MarkerSize] = {uint8_t(0x56 ^ MarkerMask), uint8_t(0x00 ^ MarkerMask),
                                           uint8_t(0x6B ^ MarkerMask), uint8_t(0x21 ^ MarkerMask),
                                           uint8_t(0x1A ^ MarkerMask), uint8_t(0x07 ^ MarkerMask),
                                           uint8_t(0x00 ^ MarkerMask)};

bool isMarker(const uint8_t* bytes) { return std::memcmp(bytes, ArchiveMarker, MarkerSize) == 0; }

Archive::Archive(PasswordText* holder) : password(holder != nullptr ? holder : &ownPassword_) {}

Archive::~Archive() = default;

bool Archive::openForComment(const char* name, const WideChar* wideName) {
  if (!openOrReport(name, wideName)) return false;
  if (!identify(false)) {
    reportError(resourceText(TextUnknownFormat));
    close();
    return false;
  }
  // Open unless a wrong header password closed it during the comment scan.
  return isOpen();
}

void Archive::checkVolume(bool acceptBroken) {
  if (!identify(acceptBroken)) {
    reportError(resourceText(TextUnknownFormat));
    errorReporter().fatalExit(FatalError);
  }
}

// The archive may be appended to a module: search the first 512 KiB for the marker, testing
// the whole marker only where its first byte occurs.
bool Archive::findMarker() {
  const size_t capacity = MarkerSearchLimit;
  uint8_t* buffer = static_cast<uint8_t*>(allocOrDie(MarkerSearchSize));
  int64_t start = tell();
  int n = read(buffer, capacity);
  bool found = false;
  if (n > 0) {
    const uint8_t* p = buffer;
    const uint8_t* end = buffer + n;
    while (p < end) {
      p = static_cast<const uint8_t*>(std::memchr(p, ArchiveMarker[0], size_t(end - p)));
      if (p == nullptr) break;
      if (size_t(end - p) >= MarkerSize && isMarker(p)) {
        markerOffset = start + (p - buffer);
        found = true;
        break;
      }
      p++;
    }
  }
  release(buffer);
  if (!found) return false;
  seek(markerOffset, SeekBegin);
  return read(markHead, MarkerSize) == int(MarkerSize);
}

bool Archive::identify(bool acceptBroken) {
  encryptedHeaders = false;
  brokenHeader = false;
  seek(0, SeekBegin);
  if (read(markHead, MarkerSize) < int(MarkerSize)) return false;
  markerOffset = 0;
  if (!isMarker(markHead) && !findMarker()) return false;

  mainHeader = MainHeader();
  // A block that cannot even be read as a header leaves nothing to extract from.
  if (readHeader() == 0) return false;
  seekToNext();
  if (curHeaderType != MainHeadType || headerCrc != mainHeader.headCrc) {
    reportError(resourceText(TextArchiveHeaderBroken));
    if (!acceptBroken) return false;
  }

  volume = (mainHeader.flags & MainVolume) != 0;
  solid = (mainHeader.flags & MainSolid) != 0;
  hasComment = (mainHeader.flags & MainEmbeddedComment) != 0;
  encryptedHeaders = (mainHeader.flags & MainEncryptedHeaders) != 0;

  if (mainHeader.encryptVersion > UnpackVersion36) {
    errorReporter().raiseExitCode(Warning);
    return false;
  }

  // Note a "CMT" sub-block among the blocks right after the main header. With encrypted
  // headers this is where the header password is first asked for.
  {
    FilePositionGuard guard(*this);
    int64_t savedCur = curBlockPos;
    int64_t savedNext = nextBlockPos;
    while (isOpen() && readHeader() != 0 && curHeaderType == SubHeadType) {
      if (std::strcmp(subHeader.fileName, "CMT") == 0) hasComment = true;
      seekToNext();
    }
    curBlockPos = savedCur;
    nextBlockPos = savedNext;
  }
  return true;
}
