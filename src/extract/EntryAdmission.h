// What the extraction does with a file entry, decided from the options, the header and what
// already stands at the output name, without touching any file.
#pragma once

#include "extract/ExtractOptions.h"
#include "platform/CalendarTime.h"

struct FileHeader;

enum class Admission {
  Skip,         // stepped over: its data is not read
  DecodeOnly,   // decoded and thrown away, to keep the solid stream in step
  Extract,      // written (or, for the test command, decoded and checked)
  Unsupported,  // an unpack version, method or cipher this reader does not have: reported,
                // then handled as not extracted (decoded only in a solid archive)
};

// The file or folder already at the output name, for freshen and update.
struct ExistingOutput {
  bool exists = false;
  bool madeThisRun = false;  // a folder this run created: never counts as newer
  CalendarTime modificationTime;
};

// Wanted by name: a file mask matches, no exclusion mask does, no version suffix. The masks'
// read positions move; nothing else changes. The one costly question of the decision (the
// masks are matched), so it is asked once per entry and its answer passed on.
bool isWantedEntry(ExtractOptions& options, const FileHeader& header);
// Volume labels, and unwanted entries outside solid archives: skipped before the entry is shown
// or anything is asked for it.
bool isSteppedOver(const FileHeader& header, bool wanted, bool solid);

// The decision for an entry: what isSteppedOver names is skipped; an entry past that is unsupported
// before any other reason not to extract it; entries continued from a previous volume, and entries
// freshen or update refuse (existing is asked only then), are not extracted. wanted:
// isWantedEntry's answer.
Admission admitEntry(const ExtractOptions& options, const FileHeader& header, bool wanted,
                     bool solid, const ExistingOutput& existing);
