// NTFS security descriptors of files and folders, for the extraction's "ACL" sub-blocks.
// Only Windows NT-family systems have them; elsewhere the calls do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Strings.h"

// True where security descriptors (and alternate data streams) exist at all.
bool fileSecuritySupported();

// Applies a self-relative security descriptor (owner, group and discretionary list, plus the
// system list when the process may set it) to the named file. The first call enables the
// security and restore privileges of the process token. False on failure.
bool setFileSecurityDescriptor(const char* name, const WideChar* wideName,
                               const uint8_t* descriptor, size_t size);
