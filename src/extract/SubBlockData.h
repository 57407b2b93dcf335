// The archive comment and the data of sub-blocks ("CMT", "ACL", "STM"), which may be
// compressed and encrypted like file data and so are read through a pipe and a decoder of
// their own.
//
// The module reads its SFX script with:
//   Archive archive;                          // default options
//   if (archive.openForComment(ModuleName, ModuleNameW)) {
//     GrowArray<char> text;
//     if (readComment(archive, text)) ...     // text.count() bytes, not terminated
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"

class Archive;
class DiskFile;
struct VmWorkAccount;

// Sub-block data held in memory beyond this is taken as damaged: a comment or a security
// descriptor is never that large, and a hostile size must not exhaust memory.
constexpr uint32_t SubDataMemoryLimit = 16u << 20;

// True when a comment of at least one byte was read: ANSI text, the array's count its length.
bool readComment(Archive& archive, GrowArray<char>& text);
// The data of the current "CMT" sub-block as text (UTF-16 comments converted to ANSI); the
// length, 0 on failure.
size_t readCommentData(Archive& archive, GrowArray<char>& text);
// Unpacks the current sub-block's data (the file position at its start) into bytes, or into
// destination when one is given. Failures are quiet but for exit code 3 on damaged data. The
// decoder's filter work is charged to work when given (the extraction's account of the archive).
bool readSubData(Archive& archive, GrowArray<uint8_t>* bytes, DiskFile* destination,
                 VmWorkAccount* work = nullptr);
