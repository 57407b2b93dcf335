// The packer's job from a command line's view: collect the named files and folders, and write
// them into a new archive (optionally behind a self-extractor module), compressed as asked.
// The archive is written under a temporary name and renamed only when complete, so a failed
// run never leaves a half-written archive under the name asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/MethodChoice.h"

struct PackOptions {
  std::string archiveName;
  std::vector<std::string> inputs;    // files and folders, host names (ANSI)
  PackMethodOptions method;
  bool store = false;                 // -m0
  bool solid = false;                 // -s
  std::string commentFile;            // -z<file>
  std::string sfxModule;              // --sfx=<module>
  std::string password;               // -p<password>: file data
  bool encryptHeaders = false;        // -hp: the headers as well
  uint64_t volumeSize = 0;            // -v<size>; 0: one file
  bool namesWithoutPath = false;      // -ep1: each input stored by its own name, not its path
  bool showProgress = false;

  PackOptions() = default;
  PackOptions(const PackOptions&) = default;
  PackOptions& operator=(const PackOptions&) = default;
  ~PackOptions();  // wipes the password
};

// One file or folder found on disk, with the name it gets in the archive.
struct PackInput {
  std::string hostName;               // ANSI name to open it by
  std::u16string hostWide;            // wide name (may be empty)
  std::string storedName;             // ANSI, "\" separated
  std::u16string storedWide;          // UTF-16, "\" separated
  bool isDirectory = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
  uint32_t remainder = 0;             // below the second, 100 ns units
  bool oddSecond = false;
};

// Expands the inputs into the entries to store, folders before their contents, in name order.
// Unreadable names are logged; false when any input could not be found.
bool collectInputs(const PackOptions& options, std::vector<PackInput>& out);

// The whole run. Returns the exit code (0, or the error reporter's code).
int runPack(const PackOptions& options);
