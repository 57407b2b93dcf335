// Every byte of small archives of each kind (stored, LZ, LZ with the x86 filter, PPM, solid,
// encrypted data, encrypted headers) changed two ways, and each archive cut at every length,
// extracted in-process: a damaged archive may fail in any way it likes, but a run that ends
// with exit code 0 must have written exactly the files of the intact archive. A crash, a hang
// or a sanitizer report fails the test as well.
//
// By default a spread-out sample of a few thousand cases runs; VOK_SWEEP_FULL=1 runs them all.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorReporter.h"

namespace {

using testarchive::Bytes;
using Tree = std::map<std::string, std::string>;  // relative name -> content ("/" for a folder)

struct Kind {
  const char* name;
  size_t sample;  // cases of the default sample; the encrypted ones cost a key derivation each
};
const Kind kArchives[] = {
    {"stored", 500}, {"lz", 500},       {"lz_x86", 500},           {"ppm", 500},
    {"solid", 500},  {"password", 150}, {"headers_encrypted", 150}};

Bytes readBytes(const std::string& path) {
  std::string s = testarchive::readFile(path);
  return Bytes(s.begin(), s.end());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::chmod(path, 0700);
  return ::remove(path);
}

void removeTree(const std::string& path) {
  ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void listTree(const std::string& root, const std::string& relative, Tree& tree) {
  DIR* dir = ::opendir((root + relative).c_str());
  if (dir == nullptr) return;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative + "/" + name;
    struct stat st;
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      tree[rel] = "/";
      listTree(root, rel, tree);
    } else {
      tree[rel] = testarchive::readFile(root + rel);
    }
  }
  ::closedir(dir);
}

struct Outcome {
  int code;
  Tree tree;
};

class CorruptionSweep : public ::testing::Test {
 protected:
  void SetUp() override { work = testarchive::freshDir("sweep"); }
  void TearDown() override { testarchive::removeTree(work); }

  Outcome extract(const Bytes& bytes) {
    const std::string archive = work + "/case.vok";
    const std::string dest = work + "/out";
    writeBytes(archive, bytes);
    removeTree(dest);
    ::mkdir(dest.c_str(), 0755);
    errorReporter().resetErrors();
    ScriptedUserInterface ui;
    {
      ExtractOptions options;
      options.command = ExtractCommand::Extract;
      options.fileMasks.add("*");
      options.overwriteMode = OverwriteAll;
      copyTerminated(options.password.data(), "fuzz", PasswordCapacity);
      std::string prefix = dest + "/";
      copyTerminated(options.extractPath, prefix.c_str(), NameBufferSize);
      options.addArchiveName(archive.c_str(), nullptr);
      Extractor extractor;
      extractor.extractAll(options);
    }
    Outcome out;
    out.code = errorReporter().exitCode();
    listTree(dest, "", out.tree);
    return out;
  }

  std::string work;
};

std::string source(const char* name) {
  const char* dir = std::getenv("VOK_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/tests/unit/extract/sweep/" + name + ".vok";
}

TEST_F(CorruptionSweep, DamagedArchivesNeverSucceedWithOtherFiles) {
  const bool full = std::getenv("VOK_SWEEP_FULL") != nullptr;
  struct Archive {
    const char* name;
    Bytes bytes;
    Tree reference;
    size_t stride;
  };
  std::vector<Archive> archives;
  for (const Kind& kind : kArchives) {
    const char* name = kind.name;
    Archive a{name, readBytes(source(name)), {}, 1};
    ASSERT_GT(a.bytes.size(), 100u) << name;
    Outcome intact = extract(a.bytes);
    ASSERT_EQ(intact.code, 0) << name;
    ASSERT_GE(intact.tree.size(), 4u) << name;
    a.reference = intact.tree;
    // The sample takes every stride-th case, spread over the flips and cuts of the whole archive.
    if (!full) a.stride = (3 * a.bytes.size() + kind.sample - 1) / kind.sample;
    archives.push_back(std::move(a));
  }

  size_t runs = 0, failed = 0, succeeded = 0;
  std::vector<std::string> silentSuccesses;
  for (size_t k = 0; k < archives.size(); k++) {
    const Archive& a = archives[k];
    const size_t n = a.bytes.size();
    for (size_t c = k % a.stride; c < 3 * n; c += a.stride) {
      const size_t pos = c % n;
      Bytes bytes = a.bytes;
      std::string what;
      switch (c / n) {
        case 0:
          bytes[pos] ^= 0x01;
          what = "bit 0 flipped at ";
          break;
        case 1:
          bytes[pos] ^= 0xFF;
          what = "byte inverted at ";
          break;
        default:
          bytes.resize(pos);
          what = "cut to ";
          break;
      }
      Outcome out = extract(bytes);
      runs++;
      if (out.code != 0) {
        failed++;
        continue;
      }
      succeeded++;
      if (out.tree != a.reference)
        silentSuccesses.push_back(std::string(a.name) + ": " + what + std::to_string(pos) + " (" +
                                  std::to_string(out.tree.size()) + " of " +
                                  std::to_string(a.reference.size()) + " names, exit code 0)");
    }
  }
  std::printf(
      "corruption sweep (%s): %zu runs, %zu failed, %zu ended with code 0 and the original files, "
      "%zu ended with code 0 and other files\n",
      full ? "full" : "sample", runs, failed, succeeded - silentSuccesses.size(),
      silentSuccesses.size());
  std::string list;
  for (size_t i = 0; i < silentSuccesses.size() && i < 40; i++)
    list += "  " + silentSuccesses[i] + "\n";
  EXPECT_TRUE(silentSuccesses.empty()) << list;
}

}  // namespace
