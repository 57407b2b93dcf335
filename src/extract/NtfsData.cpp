/*
 * Puts back the security descriptor or alternate data stream that a sub-block holds for an output
 * already on disk. applySubBlock chooses by the sub-block's name, and both handlers get data
 * through readSubData, which works on archive.subHeader, so the sub-block must be the current one
 * when they are called. Failures are not returned: at most they show through messages and the exit
 * code.
 */
#include "extract/NtfsData.h"

#include <cstring>

#include "archive/Archive.h"
#include "extract/ExtractOptions.h"
#include "extract/SubBlockData.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSecurity.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

constexpr int TextSecurityFailed = 996;  // no text in the string table: only the exit code shows

// Streams and security descriptors exist only on NT-family Windows.
bool ntfsAvailable() { return fileSecuritySupported() && ntMajorVersion() != 0; }

}  // namespace

void applySubBlock(ExtractOptions& options, Archive& archive, const char* name,
                   const WideChar* wideName, VmWorkAccount* work) {
  const char* subName = archive.subHeader.fileName;
  // With restoreSecurity off an ACL block matches neither test and is passed over, while streams
  // are restored whatever that option says.
  if (options.restoreSecurity && std::strcmp(subName, "ACL") == 0)
    applySecurity(archive, name, wideName, work);
  else if (std::strcmp(subName, "STM") == 0)
    extractStream(archive, name, wideName, work);
}

void applySecurity(Archive& archive, const char* name, const WideChar* wideName,
                   VmWorkAccount* work) {
  if (!ntfsAvailable()) return;
  GrowArray<uint8_t> descriptor;
  if (!readSubData(archive, &descriptor, nullptr, work)) return;
  if (!setFileSecurityDescriptor(name, wideName, descriptor.data(), descriptor.count())) {
    reportError(resourceText(TextSecurityFailed), name);
    errorReporter().raiseExitCode(Warning);
  }
}

void extractStream(Archive& archive, const char* name, const WideChar* wideName,
                   VmWorkAccount* work) {
  if (!ntfsAvailable()) return;
  WideChar path[NameBufferSize + 2];
  if (wideName != nullptr && wideName[0] != 0) {
    copyTerminated(path, wideName, NameBufferSize);
  } else if (!ansiToWide(name, path, NameBufferSize)) {
    return;
  }
  // A one-letter name followed by the stream's colon would read as a drive.
  if (wideLength(path) == 1) {
    WideChar letter = path[0];
    path[0] = u'.';
    path[1] = u'\\';
    path[2] = letter;
    path[3] = 0;
  }

  const GrowArray<uint8_t>& data = archive.subHeader.subData;
  size_t streamUnits = data.count() / 2;
  size_t pathLength = wideLength(path);
  // The sum must leave room for the terminator: in a 1024-unit buffer a path of 1000 units takes
  // 23 stream units, ending at index 1023, and 24 are refused.
  if (pathLength + streamUnits >= NameBufferSize) {
    errorReporter().raiseExitCode(ChecksumError);
    return;
  }
  leBytesToWide(data.data(), path + pathLength, streamUnits);
  path[pathLength + streamUnits] = 0;
  // The stored name brings its own colon; an empty one leaves the terminator here and is refused
  // as well.
  if (path[pathLength] != u':') {
    errorReporter().raiseExitCode(ChecksumError);
    return;
  }
  // The stream name must not step out of the file: no drive, no parent folder, no root.
  WideChar* streamName = path + pathLength + 1;
  cleanArchivePath(streamName, streamName);

  FoundEntry host;
  bool hostFound = findOne(name, wideName, &host);
  // A read-only host would refuse the new stream, so the flag is lifted here; host keeps the old
  // attributes for the end.
  if (hostFound && (host.attributes & FileAttrReadOnly))
    setFileAttr(name, wideName, host.attributes & ~FileAttrReadOnly);

  char ansiPath[NameBufferSize];
  if (!wideToAnsi(path, ansiPath, NameBufferSize)) copyTerminated(ansiPath, name, NameBufferSize);
  DiskFile stream;
  if (stream.createOrReport(ansiPath, path, true)) {
    if (readSubData(archive, nullptr, &stream, work)) stream.close();
  }

  if (hostFound) {
    // Writing the stream changed the host's times.
    setFileTimesByName(name, wideName, &host.modificationTime, &host.accessTime,
                       &host.creationTime);
    // Last, because this may make the host read-only again.
    setFileAttr(name, wideName, host.attributes);
  }
}
