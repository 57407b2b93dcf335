#include "extract/Extractor.h"

#include <cstring>

#include "archive/Archive.h"
#include "archive/FileAttributes.h"
#include "archive/VolumeName.h"
#include "extract/EntryAdmission.h"
#include "extract/NtfsData.h"
#include "extract/OutputFile.h"
#include "extract/SubBlockData.h"
#include "extract/VolumeSwitch.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

// Preallocating the output avoids fragmentation, but only where the sizes are plausible: a
// ratio above 2048 or a huge size the archive cannot even hold are not trusted. Below a MiB
// the decoder writes the file in a piece or two anyway, and the reservation would only cost
// three more calls per file.
constexpr int64_t PreallocateMinimum = int64_t(1) << 20;

bool worthPreallocating(int64_t packSize, int64_t unpSize, int64_t archiveLength) {
  if (packSize < 0 || unpSize < PreallocateMinimum) return false;
  bool ratioPlausible = packSize > INT64_MAX / 2048 || packSize * 2048 > unpSize;
  return ratioPlausible && (unpSize < 100000000 || archiveLength > packSize);
}

// Archive paths use "\"; a POSIX file system takes "/", and "\" is an ordinary character there.
void toNativeSeparators(char* name) {
#ifdef VOK_POSIX
  for (char* p = name; *p != 0; p = nextChar(p))
    if (*p == '\\') *p = '/';
#else
  (void)name;
#endif
}

void toNativeSeparators(WideChar* name) {
#ifdef VOK_POSIX
  for (WideChar* p = name; *p != 0; p++)
    if (*p == u'\\') *p = u'/';
#else
  (void)name;
#endif
}

// False when the joined name does not fit: a name cut short may end in a parent step
// ("..yyy" cut to ".."), so it is never used.
bool appendName(char* destination, const char* prefix, const char* name) {
  copyTerminated(destination, prefix, NameBufferSize);
  size_t used = std::strlen(destination);
  copyTerminated(destination + used, name, NameBufferSize - used);
  return used + std::strlen(name) < NameBufferSize;
}

bool appendName(WideChar* destination, const WideChar* prefix, const WideChar* name) {
  copyTerminated(destination, prefix, NameBufferSize);
  size_t used = wideLength(destination);
  copyTerminated(destination + used, name, NameBufferSize - used);
  return used + wideLength(name) < NameBufferSize;
}

}  // namespace

Extractor::Extractor() : unpacker(pipe) {
  unpacker.setVmWorkAccount(&vmWork);
  unpacker.init();
}

Extractor::~Extractor() = default;

void Extractor::extractAll(ExtractOptions& options) {
  passwordCancelled = false;

  char name[NameBufferSize];
  WideChar wideName[NameBufferSize];
  options.rewindArchiveNames();
  while (options.nextArchiveName(name, wideName, NameBufferSize)) {
    FoundEntry found;
    if (findOne(name, wideName, &found)) pipe.totalArcSize += int64_t(found.size);
  }

  name[0] = 0;
  options.rewindArchiveNames();
  while (options.nextArchiveName(name, wideName, NameBufferSize)) {
    // The header password asked for one archive is not carried into the next.
    SecretText<PasswordCapacity> saved;
    copyTerminated(saved.data(), options.password.data(), PasswordCapacity);
    extractArchive(options, name, wideName);
    copyTerminated(options.password.data(), saved.data(), PasswordCapacity);
    FoundEntry found;
    if (findOne(name, wideName, &found)) pipe.processedArcSize += int64_t(found.size);
  }

  if (totalFileCount == 0) {
    if (!passwordCancelled) reportError(resourceText(TextNothingExtracted), name);
    errorReporter().raiseExitCode(Warning);
  }
}

void Extractor::extractArchive(ExtractOptions& options, const char* name,
                               const WideChar* wideName) {
  Archive archive(&options.password);
  const WideChar* wide = wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
  if (!archive.openOrReport(name, wide)) {
    errorReporter().raiseExitCode(OpenError);
    return;
  }
  if (!archive.identify(true)) {
    if (hasExtension(name, "vok")) errorReporter().raiseExitCode(Warning);
    return;
  }
  // A wrong header password closes the archive during the identification.
  if (!archive.isOpen()) return;
  // Headers and the data of small files come in reads of a few bytes each: one read of 64 KiB
  // serves dozens of them (large reads still go straight to the system).
  archive.setReadAhead(64 * 1024);

  if (archive.volume) {
    char volumeName[NameBufferSize];
    WideChar volumeWide[NameBufferSize];
    copyTerminated(volumeName, name, NameBufferSize);
    copyTerminated(volumeWide, wide != nullptr ? wide : u"", NameBufferSize);
    const bool oldNumbering = (archive.mainHeader.flags & MainNewVolumeNaming) == 0;
    // Bounded: a name that never changes into a missing one must not loop forever.
    for (int i = 0; i < 100000; i++) {
      nextVolumeName(volumeName, volumeWide, NameBufferSize, oldNumbering);
      FoundEntry found;
      if (!findOne(volumeName, volumeWide, &found)) break;
      pipe.totalArcSize += int64_t(found.size);
    }
  }

  pipe.archiveLength = archive.length();
  if (options.password.data()[0] != 0)
    copyTerminated(password.data(), options.password.data(), PasswordCapacity);
  pipe.continuesInNext = false;
  forgetCheckedFolders();
  vmWork = VmWorkAccount();
  prevExtracted = false;
  signatureSeen = false;
  startTime.setToNow();

  while (extractEntry(options, archive, archive.readHeader())) {
  }
  archive.close();
}

bool Extractor::walkToFileHeader(ExtractOptions& options, Archive& archive, size_t headerSize,
                                 bool* goOn) {
  *goOn = true;
  if (headerSize == 0) {
    if (!pipe.continuesInNext) {
      archive.reportMissingEnd();
      return *goOn = false;
    }
    if (!switchVolume(archive, pipe)) {
      errorReporter().raiseExitCode(Warning);
      return *goOn = false;
    }
    signatureSeen = false;
  }

  switch (archive.curHeaderType) {
    case SignatureType:
    case OldSignatureType: signatureSeen = true; break;
    case SubHeadType:
      if (std::strcmp(archive.subHeader.fileName, "AV") == 0) signatureSeen = true;
      if (options.command == ExtractCommand::Test) {
        // The test command checks sub-block data (comment, streams, descriptors) as well.
        GrowArray<uint8_t> data;
        if (archive.subHeader.unpSize <= SubDataMemoryLimit)
          readSubData(archive, &data, nullptr, &vmWork);
      } else if (prevExtracted) {
        applySubBlock(options, archive, destName, destNameW[0] != 0 ? destNameW : nullptr, &vmWork);
      }
      break;
    case EndArcHeadType:
      if ((archive.endHeader.flags & EndNextVolume) == 0) return *goOn = false;
      if (!switchVolume(archive, pipe)) {
        errorReporter().raiseExitCode(Warning);
        return *goOn = false;
      }
      signatureSeen = false;
      // Read the header that the switch has read once more, as the walk's next header.
      archive.seek(archive.curBlockPos, SeekBegin);
      return false;
    default: break;
  }
  if (archive.curHeaderType == FileHeadType) return true;
  archive.seekToNext();
  return false;
}

void Extractor::resolveNames(FileHeader& h, char* archiveName, WideChar* cleanWide) {
  char ansi[NameBufferSize];
  oemToAnsi(h.fileName, ansi, NameBufferSize);
  copyTerminated(h.fileName, ansi, NameBufferSize);
  copyTerminated(archiveName, h.fileName, NameBufferSize);
  cleanWide[0] = 0;
  if (h.hasFlag(FileUnicodeName)) {
    cleanArchivePath(h.fileNameW, cleanWide);
    char converted[NameBufferSize];
    if (wideToAnsi(cleanWide, converted, NameBufferSize) && isUsableName(converted))
      copyTerminated(archiveName, converted, NameBufferSize);
  }
  cleanArchivePath(archiveName, archiveName);
}

bool Extractor::makeDestinationNames(const ExtractOptions& options, const char* archiveName,
                                     const WideChar* cleanWide, bool unicodeName) {
  bool fits = appendName(destName, options.extractPath, archiveName);
  if (unicodeName) {
    WideChar prefix[NameBufferSize];
    if (options.extractPathW[0] != 0)
      copyTerminated(prefix, options.extractPathW, NameBufferSize);
    else if (!ansiToWide(options.extractPath, prefix, NameBufferSize))
      prefix[0] = 0;
    if (!appendName(destNameW, prefix, cleanWide)) fits = false;
  } else {
    destNameW[0] = 0;
  }
  toNativeSeparators(destName);
  toNativeSeparators(destNameW);
  return fits;
}

ExistingOutput Extractor::existingOutput() const {
  ExistingOutput existing;
  FoundEntry found;
  if (!findOne(destName, destNameW, &found)) return existing;
  existing.exists = true;
  existing.madeThisRun = found.isDirectory && !found.modificationTime.isOlder(startTime);
  existing.modificationTime = found.modificationTime;
  return existing;
}

bool Extractor::extractEntry(ExtractOptions& options, Archive& archive, size_t headerSize) {
  bool goOn = true;
  if (!walkToFileHeader(options, archive, headerSize, &goOn)) return goOn;

  prevExtracted = false;
  if (signatureSeen) return false;

  FileHeader& h = archive.fileHeader;
  char archiveName[NameBufferSize];
  WideChar cleanWide[NameBufferSize];
  resolveNames(h, archiveName, cleanWide);

  // A volume label carries nothing to extract; its data, if any, is stepped over.
  if (isVolumeLabel(h)) {
    archive.seekToNext();
    return true;
  }
  replaceForeignAttributes(h);
  pipe.atEntry(h);
  archive.seek(archive.nextBlockPos - h.fullPackSize, SeekBegin);
  const bool wanted = isWantedEntry(options, h);
  if (isSteppedOver(h, wanted, archive.solid)) {
    archive.seekToNext();
    return true;
  }

  if (!reportFileStart(archiveName, !wanted)) return false;

  if (h.hasFlag(FileEncrypted) && password.data()[0] == 0) {
    if (!askPasswordPrompt(PasswordPurpose::File, archiveName, password.data(), PasswordCapacity)) {
      password.clear();
      logError(nullptr);
      reportError(resourceText(TextWrongPassword), archiveName);
      passwordCancelled = true;
      return false;
    }
  }

  const bool nameFits =
      makeDestinationNames(options, archiveName, cleanWide, h.hasFlag(FileUnicodeName));
  const bool refreshing = wanted && (options.freshenOnly || options.updateOnly);
  const Admission admission = admitEntry(options, h, wanted, archive.solid,
                                         refreshing ? existingOutput() : ExistingOutput());
  if (admission == Admission::Unsupported) {
    reportError(resourceText(TextUnknownMethod), archiveName);
    errorReporter().raiseExitCode(Warning);
  }
  bool extract = admission == Admission::Extract;

  // The test command decodes and checks everything and writes nothing.
  const bool testOnly = options.command == ExtractCommand::Test;
  if (extract && !nameFits && !testOnly) {
    reportError(resourceText(TextCannotCreate), destName);
    errorReporter().raiseExitCode(CreateError);
    extract = false;
  }
  if (h.isDirectory()) {
    if (!testOnly) return extractDirectory(options, archive, extract);
    if (extract) totalFileCount++;
    archive.seekToNext();
    return true;
  }

  DiskFile output;
  if (extract && !testOnly && !createOutput(options, archive, output)) extract = false;

  // Whatever of a solid archive is not extracted is still decoded, to keep the stream in step.
  const bool decodeOnly = !extract && archive.solid;
  if (extract || decodeOnly)
    decodeEntry(options, archive, output, archiveName, decodeOnly, testOnly);

  if (pipe.nextVolumeMissing || !archive.isOpen()) return false;
  if (!extract && !decodeOnly) archive.seekToNext();
  return true;
}

// Windows ignores a folder's read-only bit when files are made in it, and archives made there
// carry it; on POSIX it would take the write bits away and lock the folder's own entries out.
#ifdef VOK_POSIX
constexpr uint32_t FolderAttrIgnored = FileAttrReadOnly;
#else
constexpr uint32_t FolderAttrIgnored = 0;
#endif

bool Extractor::extractDirectory(ExtractOptions& options, Archive& archive, bool extract) {
  FileHeader& h = archive.fileHeader;
  const uint32_t folderAttr = h.fileAttr & ~FolderAttrIgnored;
  // Whatever happens, the walk goes on after the entry's data, never inside it.
  if (!extract) {
    archive.seekToNext();
    return true;
  }
  totalFileCount++;
  // Nothing below the destination is followed through a link: one among the folders refuses
  // the entry, and one standing at the name is replaced (after asking) like a file, or refused
  // when it cannot be removed safely.
  const bool safe = outputNameIsSafe(options, destName, destNameW);
  bool created = safe && createDirectory(destName, destNameW, folderAttr) == 0;
  if (safe && !created) {
    forgetCheckedFolders();
    uint32_t attributes = getFileAttr(destName, destNameW);
    bool link = linkAt(destName, destNameW, true) != LinkKind::None;
    if (link || (attributes != InvalidFileAttributes && !isDirectoryAttr(attributes))) {
      bool refused = false;
      createOutputFile(options, nullptr, destName, destNameW, &refused, h.fullUnpSize, h.fileTime);
    }
    createPath(destName, destNameW, true);
    created = createDirectory(destName, destNameW, folderAttr) == 0;
  }
  const bool realFolder = created || (safe && linkAt(destName, destNameW, true) == LinkKind::None &&
                                      isDirectoryAttr(getFileAttr(destName, destNameW)));
  if (realFolder) {
    if (!created) setFileAttr(destName, destNameW, folderAttr);
    prevExtracted = true;
    setFileTimesByName(destName, destNameW, options.restoreMtime ? &h.mtime : nullptr,
                       options.restoreAtime ? &h.atime : nullptr,
                       options.restoreCtime ? &h.ctime : nullptr);
  } else {
    reportError(resourceText(TextCannotCreateFolder), destName);
    errorReporter().raiseExitCode(CreateError);
  }
  archive.seekToNext();
  return true;
}

bool Extractor::createOutput(ExtractOptions& options, Archive& archive, DiskFile& output) {
  FileHeader& h = archive.fileHeader;
  bool refused = false;
  if (createOutputFile(options, &output, destName, destNameW, &refused, h.fullUnpSize, h.fileTime))
    return true;
  if (refused) return false;  // the user keeps the existing file: not an error
  reportError(resourceText(TextCannotCreate), destName);
  errorReporter().raiseExitCode(CreateError);
  if (isUsableName(destName)) return false;
  // One more try with the characters the file system refuses replaced.
  makeNameUsable(destName);
  destNameW[0] = 0;
  createPath(destName, nullptr, true);
  if (createOutputFile(options, &output, destName, destNameW, &refused, h.fullUnpSize, h.fileTime))
    return true;
  if (!refused) reportError(resourceText(TextCannotCreate), destName);
  return false;
}

void Extractor::decodeEntry(ExtractOptions& options, Archive& archive, DiskFile& output,
                            const char* archiveName, bool decodeOnly, bool testOnly) {
  FileHeader& h = archive.fileHeader;
  if (!decodeOnly) {
    if (!testOnly && output.isDevice()) {
      reportError(resourceText(TextOutputIsDevice), destName);
      errorReporter().reportWriteFailure(destName);
    }
    totalFileCount++;
  }

  const bool encrypted = h.hasFlag(FileEncrypted);
  const StreamMode mode =
      decodeOnly ? StreamMode::DecodeOnly : (testOnly ? StreamMode::Test : StreamMode::Write);
  pipe.beginStream(archive, nullptr, h.fullPackSize, password.data(), &output, mode);

  bool preallocated = false;
  if (!decodeOnly && !testOnly && !archive.brokenHeader &&
      worthPreallocating(h.fullPackSize, h.fullUnpSize, archive.length())) {
    output.setLengthAndRewind(h.fullUnpSize);
    preallocated = true;
  }

  if (!h.hasFlag(FileContinuedFromPrevious))
    decodeStream(pipe, &unpacker, h, h.fullUnpSize, h.hasFlag(FileSolid));
  if (archive.isOpen()) archive.seekToNext();
  if (decodeOnly) return;
  // After a volume switch the record holds the last part's header, whose CRC covers the file.
  // Data whose rest is in a volume that is not there is incomplete whatever its CRC says.
  FileHeader& last = archive.fileHeader;
  const bool intact = !pipe.nextVolumeMissing && pipe.unpFileCrc == ~last.fileCrc;
  if (!intact) {
    reportError(resourceText(encrypted ? TextEncryptedCrcFailed : TextCrcFailed), archiveName);
    errorReporter().raiseExitCode(ChecksumError);
    return;  // destroying the still open output deletes it
  }
  if (testOnly) return;
  // Data shorter than the size the header claimed must not leave a preallocated tail.
  if (preallocated && pipe.curUnpWrite < h.fullUnpSize) output.setLengthAndRewind(pipe.curUnpWrite);
  output.setTimes(options.restoreMtime ? &last.mtime : nullptr,
                  options.restoreCtime ? &last.ctime : nullptr,
                  options.restoreAtime ? &last.atime : nullptr);
  output.close();
  if (!output.createdNew || !newFileHasAttr(last.fileAttr))
    output.setAttributesByName(last.fileAttr);
  prevExtracted = true;
}
