// What the extraction does with an entry, decided from the options, the header and what stands
// at the output name: one row per rule and per rule that must win over another.
#include <gtest/gtest.h>

#include "archive/BlockFormat.h"
#include "archive/FileAttributes.h"
#include "extract/EntryAdmission.h"
#include "platform/Strings.h"

namespace {

// Older and Newer are relative to the time of the entry; the test moves the year by one to get
// them.
enum Existing { Missing, Older, Newer, FolderOfThisRun };
enum Refresh { Plain, Freshen, Update };

// The rows fill these fields by position, so a new or moved field means changing all of them. In a
// row, "0, 2, 0, 29" reads as flags, hostOs, attributes and unpVer.
struct Case {
  const char* what;
  const char* name;  // the masks take "*.txt"
  uint16_t flags;
  uint8_t hostOs;
  uint32_t attributes;
  uint8_t unpVer;
  uint8_t method;
  // Handed to admitEntry as its own argument; it is not set in the header flags.
  bool solid;
  Refresh refresh;
  Existing existing;
  Admission expected;
};

// Serves as the method of entries that are not stored, which matters for version 20: refused with
// this method, extracted with MethodStored unless encrypted.
constexpr uint8_t Lz = 0x33;
constexpr uint32_t Label = FileAttrVolumeLabel;

// Most rows differ in one or two fields from a plain wanted entry, so a failure points at one
// rule. Paired rows show the effect of solid: an unwanted entry is skipped, but in a solid archive
// it becomes DecodeOnly, because later entries build on its decoded data.
const Case Cases[] = {
    {"wanted, stored", "a.txt", 0, 2, 0, 29, MethodStored, false, Plain, Missing,
     Admission::Extract},
    {"wanted, version 36", "a.txt", 0, 2, 0, 36, Lz, false, Plain, Missing, Admission::Extract},
    {"not wanted", "a.bin", 0, 2, 0, 29, Lz, false, Plain, Missing, Admission::Skip},
    {"not wanted, solid", "a.bin", 0, 2, 0, 29, Lz, true, Plain, Missing, Admission::DecodeOnly},
    {"version suffix", "a.txt", FileVersionSuffix, 2, 0, 29, Lz, false, Plain, Missing,
     Admission::Skip},
    {"volume label", "a.txt", 0, 0, Label, 29, Lz, false, Plain, Missing, Admission::Skip},
    {"volume label, solid", "a.txt", 0, 2, Label, 29, Lz, true, Plain, Missing, Admission::Skip},
    // Only systems with DOS-style attributes have labels.
    {"label bit from a POSIX host", "a.txt", 0, 3, Label, 29, Lz, false, Plain, Missing,
     Admission::Extract},
    {"continued from the previous volume", "a.txt", FileContinuedFromPrevious, 2, 0, 29, Lz, false,
     Plain, Missing, Admission::Skip},
    {"continued, solid", "a.txt", FileContinuedFromPrevious, 2, 0, 29, Lz, true, Plain, Missing,
     Admission::DecodeOnly},
    {"unknown version", "a.txt", 0, 2, 0, 20, Lz, false, Plain, Missing, Admission::Unsupported},
    {"unknown version, stored", "a.txt", 0, 2, 0, 20, MethodStored, false, Plain, Missing,
     Admission::Extract},
    {"old cipher", "a.txt", FileEncrypted, 2, 0, 20, MethodStored, false, Plain, Missing,
     Admission::Unsupported},
    {"encrypted, version 29", "a.txt", FileEncrypted, 2, 0, 29, Lz, false, Plain, Missing,
     Admission::Extract},
    // Unsupported wins over every other reason not to extract, once the entry is shown.
    {"unknown version, not wanted, solid", "a.bin", 0, 2, 0, 20, Lz, true, Plain, Missing,
     Admission::Unsupported},
    {"unknown version, not wanted", "a.bin", 0, 2, 0, 20, Lz, false, Plain, Missing,
     Admission::Skip},
    {"unknown version, freshen refuses", "a.txt", 0, 2, 0, 20, Lz, false, Freshen, Missing,
     Admission::Unsupported},
    {"freshen, missing", "a.txt", 0, 2, 0, 29, Lz, false, Freshen, Missing, Admission::Skip},
    {"freshen, older", "a.txt", 0, 2, 0, 29, Lz, false, Freshen, Older, Admission::Extract},
    {"freshen, newer", "a.txt", 0, 2, 0, 29, Lz, false, Freshen, Newer, Admission::Skip},
    {"freshen, newer, solid", "a.txt", 0, 2, 0, 29, Lz, true, Freshen, Newer,
     Admission::DecodeOnly},
    {"update, missing", "a.txt", 0, 2, 0, 29, Lz, false, Update, Missing, Admission::Extract},
    {"update, older", "a.txt", 0, 2, 0, 29, Lz, false, Update, Older, Admission::Extract},
    {"update, newer", "a.txt", 0, 2, 0, 29, Lz, false, Update, Newer, Admission::Skip},
    {"update, folder made by this run", "a.txt", 0, 2, 0, 29, Lz, false, Update, FolderOfThisRun,
     Admission::Extract},
    {"plain run ignores a newer file", "a.txt", 0, 2, 0, 29, Lz, false, Plain, Newer,
     Admission::Extract},
};

TEST(AdmitEntry, Rules) {
  CalendarTime entryTime;
  // The high word 0x5821 holds the date: 0x5821 >> 9 is 44, counted from 1980, then month 1 and
  // day 1. The low word, the time of day, is midnight.
  entryTime.setFromDosTime(0x58210000);  // 2024-01-01
  for (const Case& c : Cases) {
    // Options, header and existing output are built anew for each row, so nothing carries over
    // from the row before.
    ExtractOptions options;
    options.fileMasks.add("*.txt");
    // At most one of the two switches is on; a Plain row leaves both off.
    options.freshenOnly = c.refresh == Freshen;
    options.updateOnly = c.refresh == Update;
    FileHeader h;
    copyTerminated(h.fileName, c.name, NameBufferSize);
    h.flags = c.flags;
    h.hostOs = c.hostOs;
    h.fileAttr = c.attributes;
    h.unpVer = c.unpVer;
    h.method = c.method;
    h.mtime = entryTime;
    ExistingOutput existing;
    existing.exists = c.existing != Missing;
    existing.madeThisRun = c.existing == FolderOfThisRun;
    // Starts equal to the entry's time and is then shifted to 2023 or 2025. In a Missing row it
    // stays equal, with exists false.
    existing.modificationTime = entryTime;
    if (c.existing == Older || c.existing == FolderOfThisRun) existing.modificationTime.year--;
    if (c.existing == Newer) existing.modificationTime.year++;
    // Taken from the real mask check and not from the table, so each row tests both functions
    // together: "a.bin" fails "*.txt" here, and admitEntry then has to turn that into Skip,
    // DecodeOnly or Unsupported.
    const bool wanted = isWantedEntry(options, h);
    // EXPECT lets the remaining rows run after a mismatch, and the row's text tells which one
    // failed.
    EXPECT_EQ(admitEntry(options, h, wanted, c.solid, existing), c.expected) << c.what;
  }
}

}  // namespace
