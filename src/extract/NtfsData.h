// NTFS data that sub-blocks after an entry restore on Windows NT-family systems: "ACL" (the
// entry's security descriptor) and "STM" (one alternate data stream). Elsewhere both are
// skipped without a word: the file systems there have neither.
#pragma once

#include "platform/Strings.h"

class Archive;
struct ExtractOptions;
struct VmWorkAccount;

// Applies the archive's current sub-block to the output just written (name, and wideName when
// not null and not empty). Filter work in compressed data is charged to work (readSubData).
void applySubBlock(ExtractOptions& options, Archive& archive, const char* name,
                   const WideChar* wideName, VmWorkAccount* work = nullptr);
void applySecurity(Archive& archive, const char* name, const WideChar* wideName,
                   VmWorkAccount* work = nullptr);
void extractStream(Archive& archive, const char* name, const WideChar* wideName,
                   VmWorkAccount* work = nullptr);
