#include "extract/EntryAdmission.h"

#include "archive/BlockFormat.h"
#include "archive/FileAttributes.h"

namespace {

// Versions 29 and 36 decode; stored data reads under any version. Encrypted entries below
// version 29 need a cipher this reader does not have: decrypting them with whatever key there
// is would only produce garbage.
bool isSupported(const FileHeader& h) {
  const bool versionKnown = h.unpVer == UnpackVersion29 || h.unpVer == UnpackVersion36;
  const bool oldCipher = h.hasFlag(FileEncrypted) && h.unpVer < UnpackVersion29;
  return (versionKnown || h.method == MethodStored) && !oldCipher;
}

// Freshen takes only entries whose output exists and is older; update also those whose output
// is missing.
bool refreshWanted(const ExtractOptions& options, const FileHeader& h,
                   const ExistingOutput& existing) {
  if (!options.freshenOnly && !options.updateOnly) return true;
  if (!existing.exists) return !options.freshenOnly;
  return existing.madeThisRun || !existing.modificationTime.isNewerOrEqual(h.mtime);
}

}  // namespace

bool isWantedEntry(ExtractOptions& options, const FileHeader& header) {
  return options.isWanted(header) != 0 && !header.hasFlag(FileVersionSuffix);
}

bool isSteppedOver(const FileHeader& header, bool wanted, bool solid) {
  return isVolumeLabel(header) || (!solid && !wanted);
}

Admission admitEntry(const ExtractOptions& options, const FileHeader& header, bool wanted,
                     bool solid, const ExistingOutput& existing) {
  if (isSteppedOver(header, wanted, solid)) return Admission::Skip;
  if (!isSupported(header)) return Admission::Unsupported;
  const Admission notExtracted = solid ? Admission::DecodeOnly : Admission::Skip;
  if (!wanted || header.hasFlag(FileContinuedFromPrevious)) return notExtracted;
  if (!refreshWanted(options, header, existing)) return notExtracted;
  return Admission::Extract;
}
