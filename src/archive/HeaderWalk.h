// A check of an archive's headers before anything is extracted: every block header from the
// main header to the end block is read, none of the data is decoded. It finds what would
// otherwise show only part way through an extraction, after some files were written: a header
// whose CRC fails, blocks whose sizes run past the end of the file, and a file that ends
// before its end block (a cut download).
#pragma once

#include <cstdint>

class Archive;

enum class HeaderWalkResult {
  Complete,   // every header read and sound, up to the end block (or the end of a volume)
  Damaged,    // a damaged header or an unexpected end was reported
  NotWalked,  // encrypted headers: each one would need a key of its own, so they are not read
};

struct HeaderWalk {
  HeaderWalkResult result = HeaderWalkResult::NotWalked;
  uint32_t headers = 0;  // headers read after the main header
};

// Walks the headers of an opened and identified archive. Problems are reported as the
// extraction reports them (the damaged-header or the unexpected-end message in the log, the
// exit code raised) and only the first one is: the walk ends there. A volume is walked to its
// own end; the entry that continues in the next volume is complete for this walk. The file
// position is put back.
HeaderWalk walkHeaders(Archive& archive);
