// One extraction run (the test command decodes and checks without writing): every entry of
// every archive named in the options, with the per-entry decisions (admitEntry: skipped,
// decoded only to keep a solid stream, extracted, unsupported), into the options' extractPath
// (empty: the current folder).
//
// The module's Install command and vokx both run it the same way:
//   ExtractOptions options;
//   options.fileMasks.add("*");
//   options.restoreSecurity = true;
//   options.addArchiveName(ModuleName, ModuleNameW);
//   Extractor extractor;
//   extractor.extractAll(options);
// The outcome shows through the message log, RunSignals and the error reporter's exit code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/PasswordKey.h"
#include "crypto/SecureWipe.h"
#include "extract/DataPipe.h"
#include "extract/EntryAdmission.h"
#include "extract/ExtractOptions.h"
#include "platform/CalendarTime.h"
#include "platform/Strings.h"
#include "unpack/Unpacker.h"

class Archive;
class DiskFile;

class Extractor {
 public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  void extractAll(ExtractOptions& options);
  // One archive with its volumes.
  void extractArchive(ExtractOptions& options, const char* name, const WideChar* wideName);
  // Handles the header just read (headerSize 0: none could be read); false ends the archive.
  bool extractEntry(ExtractOptions& options, Archive& archive, size_t headerSize);

  // Directories created and files written, not counting entries decoded only to keep a solid
  // stream.
  uint32_t totalFileCount = 0;
  // The run stopped because no password was given.
  bool passwordCancelled = false;

 private:
  // Handles the blocks that are no file header (signatures, sub-blocks, volume ends): true at a
  // file header; otherwise goOn tells whether the walk goes on.
  bool walkToFileHeader(ExtractOptions& options, Archive& archive, size_t headerSize, bool* goOn);
  // The stored name in the ANSI code page (h.fileName too), cleaned to a relative path, and the
  // cleaned wide name (empty without one).
  void resolveNames(FileHeader& h, char* archiveName, WideChar* cleanWide);
  // destName and destNameW: the extraction path, then the entry's path, native separators.
  // False when the joined name does not fit (it is cut, and must not be used).
  bool makeDestinationNames(const ExtractOptions& options, const char* archiveName,
                            const WideChar* cleanWide, bool unicodeName);
  // What is at destName now, for freshen and update.
  ExistingOutput existingOutput() const;
  bool extractDirectory(ExtractOptions& options, Archive& archive, bool extract);
  bool createOutput(ExtractOptions& options, Archive& archive, DiskFile& output);
  void decodeEntry(ExtractOptions& options, Archive& archive, DiskFile& output,
                   const char* archiveName, bool decodeOnly, bool testOnly);

  CalendarTime startTime;
  DataPipe pipe;
  // Filter VM work of the current archive, its files and sub-blocks together.
  VmWorkAccount vmWork;
  Unpacker unpacker;
  PasswordText password;
  bool prevExtracted = false;
  bool signatureSeen = false;
  char destName[NameBufferSize] = {};
  WideChar destNameW[NameBufferSize] = {};
};
