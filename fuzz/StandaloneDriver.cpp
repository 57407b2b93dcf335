// Runs a libFuzzer-style target without libFuzzer: every file of the corpus folders (or files)
// given on the command line, then a number of inputs made by mutating them (or random bytes
// when no path is given). Used as a short smoke test under the sanitizers. A path that does not
// exist, cannot be read or holds no input ends the run with exit code 2: a smoke run that
// silently tested no seeds would pass for the wrong reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Adds the file, or every file below the folder, to corpus; false when something named cannot
// be read.
bool collect(const std::string& path, std::vector<std::vector<uint8_t>>& corpus) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    std::vector<uint8_t> one;
    if (!readWhole(path, one)) {
      std::fprintf(stderr, "fuzz smoke: cannot read %s\n", path.c_str());
      return false;
    }
    corpus.push_back(one);
    return true;
  }
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ok = collect(path + "/" + e->d_name, corpus) && ok;
  }
  closedir(dir);
  return ok;
}

uint64_t rngState = 0x9E3779B97F4A7C15ull;
uint32_t nextRandom() {
  rngState ^= rngState << 13;
  rngState ^= rngState >> 7;
  rngState ^= rngState << 17;
  return static_cast<uint32_t>(rngState >> 16);
}

void mutate(std::vector<uint8_t>& data) {
  int edits = 1 + nextRandom() % 8;
  for (int i = 0; i < edits; i++) {
    uint32_t kind = nextRandom() % 5;
    if (data.empty()) kind = 3;
    size_t pos = data.empty() ? 0 : nextRandom() % data.size();
    switch (kind) {
      case 0: data[pos] ^= static_cast<uint8_t>(1u << (nextRandom() % 8)); break;
      case 1: data[pos] = static_cast<uint8_t>(nextRandom()); break;
      case 2: data.resize(pos); break;
      case 3:
        data.insert(data.begin() + static_cast<long>(pos), static_cast<uint8_t>(nextRandom()));
        break;
      case 4: {
        static const uint8_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF};
        data[pos] = interesting[nextRandom() % sizeof interesting];
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtol(argv[i] + 7, nullptr, 10);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      rngState = std::strtoull(argv[i] + 7, nullptr, 10) | 1;
    } else {
      size_t before = corpus.size();
      if (!collect(argv[i], corpus)) return 2;
      if (corpus.size() == before) {
        std::fprintf(stderr, "fuzz smoke: no inputs in %s\n", argv[i]);
        return 2;
      }
    }
  }
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  for (long r = 0; r < runs; r++) {
    std::vector<uint8_t> input;
    if (!corpus.empty()) {
      input = corpus[nextRandom() % corpus.size()];
      mutate(input);
    } else {
      input.resize(nextRandom() % 4096);
      for (auto& b : input) b = static_cast<uint8_t>(nextRandom());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("fuzz smoke: %zu corpus inputs, %ld generated inputs, no failure\n", corpus.size(),
              runs);
  return 0;
}
