// The vokx commands besides extraction and test (which run the module's extraction loop).
#pragma once

#include "extract/ExtractOptions.h"

// Prints one line per entry on standard output: size, packed size, date and time, attributes,
// CRC, method and name.
void listArchive(ExtractOptions& options, const char* archiveName);
// Writes the archive comment, as stored, to standard output.
void printComment(ExtractOptions& options, const char* archiveName);
