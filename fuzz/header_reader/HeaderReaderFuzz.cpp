// Feeds arbitrary bytes to the archive opening and the header walk, as a damaged or hostile
// archive would reach them: identify (with the marker search), every header to the end, and the
// comment read with its sub-block pipe.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "archive/Archive.h"
#include "extract/ExtractOptions.h"
#include "extract/SubBlockData.h"
#include "platform/ErrorReporter.h"
#include "platform/UserInterface.h"

namespace {

std::string inputPath() { return "/tmp/vok-fuzz-header-" + std::to_string(getpid()) + ".bin"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = inputPath();
  // No interface: every question is answered "no" and nothing is shown; a fatal end here would
  // be a finding.
  setUserInterface(nullptr);
  errorReporter().resetErrors();

  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ExtractOptions options;
  // A password is given, so encrypted headers are tried (and fail their CRC) instead of a
  // refused prompt ending the process.
  copyTerminated(options.password.data(), "fuzz", PasswordCapacity);
  {
    Archive archive(&options.password);
    if (archive.open(path.c_str(), nullptr) && archive.identify(true)) {
      GrowArray<char> comment;
      readComment(archive, comment);
      // Every header advances the position, so the walk ends; the bound is only a guard.
      for (int i = 0; i < 100000 && archive.readHeader() != 0; i++) {
        if (archive.curHeaderType == SubHeadType && i < 16) {
          GrowArray<uint8_t> sub;
          readSubData(archive, &sub, nullptr);
        }
        archive.seekToNext();
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
