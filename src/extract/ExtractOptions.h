// Everything an extraction run consults besides the archive itself: the command, the masks, the
// archive names, the password (an Archive is given it for its headers) and the switches that
// change how entries are written. The module fills one per Install command (extract, mask "*",
// its own path as the only archive).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/PasswordKey.h"
#include "crypto/SecureWipe.h"
#include "platform/Memory.h"
#include "platform/Strings.h"

struct FileHeader;

enum class ExtractCommand {
  Extract,  // write the entries
  Test,     // decode and check everything, sub-block data too, and write nothing
};

struct ExtractOptions {
  char extractPath[NameBufferSize] = {};  // prefix of every output name; empty = here
  WideChar extractPathW[NameBufferSize] = {};
  PasswordText password;         // header and data decryption; wiped on destruction
  uint32_t overwriteMode = 0;    // 0 ask, 1 overwrite all (OverwriteAll)
  bool freshenOnly = false;      // only entries whose output exists and is older
  bool updateOnly = false;       // entries whose output is missing or older
  bool restoreSecurity = false;  // apply "ACL" sub-blocks
  uint32_t restoreMtime = 1;
  uint32_t restoreCtime = 0;
  uint32_t restoreAtime = 0;
  ExtractCommand command = ExtractCommand::Extract;
  StringList fileMasks;
  StringList excludeMasks;
  StringList archiveNames;

  ExtractOptions() = default;
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;

  void addArchiveName(const char* name, const WideChar* wideName);
  // Copies the next archive name (and its wide form, empty when none); false at the end.
  bool nextArchiveName(char* name, WideChar* wideName, size_t capacity);
  void rewindArchiveNames();

  // 0 when the entry is not wanted (a name of 1024 characters or more, or an exclusion mask
  // matches); otherwise the number (from 1) of the first file mask that matches. exact tells
  // whether that mask equals the name ignoring case.
  int isWanted(const FileHeader& header, bool* exact = nullptr);
  // The same for a name already converted to ANSI (the extraction's archive name).
  int isWanted(const char* name, const WideChar* wideName, bool* exact = nullptr);
};

// overwriteMode after a yes-to-all answer.
constexpr uint32_t OverwriteAll = 1;
