// Creating an entry's output file, and dealing with a file of that name that is already there:
// ask, replace, rename or keep it.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

class DiskFile;
struct ExtractOptions;

// With file: true when the output is created and open for writing. Without one (a file that
// stands where a folder is to be made): true when the existing file was deleted. Refused
// (false) when a folder of the name below the destination is a link, or a link that cannot be
// removed safely stands at the name; an existing file is removed, never written in place. name
// (1024 bytes) may be changed by a rename, which also clears wideName. userRefused is set when the
// user chose to keep the existing file. Cancel in the prompt ends the run (exit code 255).
bool createOutputFile(ExtractOptions& options, DiskFile* file, char* name, WideChar* wideName,
                      bool* userRefused, int64_t unpackedSize, uint32_t dosTime);

// True when no folder of the output name below the options' destination is a link (the
// destination itself may be one): nothing from an archive name is followed through a link.
// The folders of the last name found safe are not looked at again for a name in the same
// folder, until forgetCheckedFolders, a question to the user or another destination.
bool outputNameIsSafe(const ExtractOptions& options, const char* name, const WideChar* wideName);
// To be called when something below the destination may have changed other than by the
// creation of files and folders (a removal, a rename), and when a run starts.
void forgetCheckedFolders();

// When name is the 8.3 short name of another file with a different long name, moves that file
// aside and back so that it gets another short name. True when it changed the file system.
// Never does anything where the file system has no short names.
bool freeShortName(const char* name, const WideChar* wideName);
