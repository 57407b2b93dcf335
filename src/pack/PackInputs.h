// The packer's inputs: the files and folders named on the command line, expanded into the
// entries to store, each with the name it gets in the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/Packer.h"

// One file or folder found on disk, with the name it gets in the archive.
struct PackInput {
  std::string hostName;       // ANSI name to open it by
  std::u16string hostWide;    // wide name (may be empty)
  std::string storedName;     // ANSI, "\" separated
  std::u16string storedWide;  // UTF-16, "\" separated
  bool isDirectory = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
  uint32_t remainder = 0;  // below the second, 100 ns units
  bool oddSecond = false;
};

// Expands the inputs into the entries to store, folders before their contents, in name order.
// The archive being written (and its temporary name) is never among them. Unreadable names
// are logged; false when any input could not be found.
bool collectInputs(const PackOptions& options, std::vector<PackInput>& out);
