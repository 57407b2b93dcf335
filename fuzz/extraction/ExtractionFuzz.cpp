// A whole extraction run over arbitrary archive bytes, as the module's Install and vokx run it:
// the archive opened from a file, every entry decoded through the pipe and written into a
// private temporary folder, times and attributes set, sub-blocks applied. Whatever the bytes,
// the run must end (no fatal end), write nothing outside its destination and leave no file open.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorReporter.h"
#include "platform/UserInterface.h"

namespace {

// Answers every question as an unattended run would: replace, no password beyond the one given,
// no next volume, no retry. A fatal end is a finding.
class FuzzInterface final : public UserInterface {
 public:
  void appendLogLine(const char*, bool) override {}
  void reportProgress(int64_t, int64_t, int64_t, int64_t) override {}
  ReplaceChoice askReplace(char*, uint32_t, uint32_t) override { return ReplaceChoice::Replace; }
  bool askPassword(PasswordPurpose, const char*, char*, size_t) override { return false; }
  bool askNextVolume(char*) override { return false; }
  bool askRetryWrite(const char*) override { return false; }
  void showFatalEnd(int code) override {
    std::fprintf(stderr, "extraction fuzz: fatal end with code %d\n", code);
    std::abort();
  }
};

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  // Extraction may leave read-only files and folders behind.
  ::chmod(path, 0700);
  return ::remove(path);
}

void removeTree(const std::string& path) {
  ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The folders above the destination hold exactly what the target put there: a name that climbs
// out of the destination would show up in one of them.
void checkOnly(const std::string& folder, const char* expected) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) std::abort();
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (std::strcmp(e->d_name, expected) != 0 && std::strcmp(e->d_name, "in.vok") != 0) {
      std::fprintf(stderr, "extraction fuzz: %s/%s written outside the destination\n",
                   folder.c_str(), e->d_name);
      std::abort();
    }
  }
  ::closedir(dir);
}

int openDescriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n;
}

struct Workspace {
  std::string root, middle, dest, archive;
  Workspace() {
    char pattern[] = "/tmp/vok-fuzz-extract-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    middle = root + "/m";
    dest = middle + "/out";
    archive = middle + "/in.vok";
    ::mkdir(middle.c_str(), 0700);
  }
  ~Workspace() { removeTree(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace work;
  static FuzzInterface ui;
  setUserInterface(&ui);
  runSignals() = RunSignals();
  errorReporter().resetErrors();

  FILE* f = std::fopen(work.archive.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ::mkdir(work.dest.c_str(), 0700);
  int descriptors = openDescriptors();
  {
    ExtractOptions options;
    options.fileMasks.add("*");
    options.restoreSecurity = true;
    options.overwriteMode = OverwriteAll;
    // Encrypted entries and headers are decrypted (and fail their checks) instead of ending
    // at a refused prompt.
    copyTerminated(options.password.data(), "fuzz", PasswordCapacity);
    std::string prefix = work.dest + "/";
    copyTerminated(options.extractPath, prefix.c_str(), NameBufferSize);
    options.addArchiveName(work.archive.c_str(), nullptr);
    Extractor extractor;
    extractor.extractAll(options);
  }
  if (openDescriptors() != descriptors) {
    std::fprintf(stderr, "extraction fuzz: a file was left open\n");
    std::abort();
  }
  checkOnly(work.root, "m");
  checkOnly(work.middle, "out");
  removeTree(work.dest);
  std::remove(work.archive.c_str());
  return 0;
}
