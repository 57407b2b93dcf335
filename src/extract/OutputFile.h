// Creating an entry's output file, and dealing with a file of that name that is already there:
// ask, replace, rename or keep it.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

class DiskFile;
struct ExtractOptions;

// With file: true when the output is created and open for writing. Without one (a file that
// stands where a folder is to be made): true when the existing file was deleted. name (1024
// bytes) may be changed by a rename, which also clears wideName. userRefused is set when the
// user chose to keep the existing file. Cancel in the prompt ends the run (exit code 255).
bool createOutputFile(ExtractOptions& options, DiskFile* file, char* name, WideChar* wideName,
                      bool* userRefused, int64_t unpackedSize, uint32_t dosTime);

// When name is the 8.3 short name of another file with a different long name, moves that file
// aside and back so that it gets another short name. True when it changed the file system.
// Never does anything where the file system has no short names.
bool freeShortName(const char* name, const WideChar* wideName);
