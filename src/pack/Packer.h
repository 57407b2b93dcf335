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
  std::vector<std::string> inputs;  // files and folders, host names (ANSI)
  PackMethodOptions method;
  bool store = false;             // -m0
  bool solid = false;             // -s
  std::string commentFile;        // -z<file>
  std::string sfxModule;          // --sfx=<module>
  std::string messageBlock;       // --lang: the module's translation block, put behind it
  std::string password;           // -p<password>: file data
  bool encryptHeaders = false;    // -hp: the headers as well
  uint64_t volumeSize = 0;        // -v<size>; 0: one file
  bool namesWithoutPath = false;  // -ep1: each input stored by its own name, not its path
  bool showProgress = false;

  PackOptions() = default;
  PackOptions(const PackOptions&) = default;
  PackOptions& operator=(const PackOptions&) = default;
  ~PackOptions();  // wipes the password
};

// The whole run. Returns the exit code (0, or the error reporter's code).
int runPack(const PackOptions& options);
