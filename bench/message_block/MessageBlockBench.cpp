// What the translation layer costs the module: the search at start-up over a module of the
// largest size the search covers that carries no block (every chunk read and scanned), the load
// of a block at the end of that range, and lookups in a block filled to its limit, where every
// text of a dialog is searched for from the block's start. Each figure is the best of several
// runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frontend/MessageBlock.h"

namespace {

double bestSeconds(int runs, int repeats, void (*body)(void*), void* context) {
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++) body(context);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    if (seconds < best) best = seconds;
  }
  return best;
}

std::string writeFile(const std::string& data) {
  char name[] = "/tmp/vok-msgbench-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    std::perror("write");
  close(fd);
  return name;
}

std::string entry(const std::string& text, const std::string& translation) {
  char key[9];
  messageKey(text.c_str(), "STARTDLG", TextKindDialog, key);
  return std::string(key) + "=\"" + translation + "\"\r\n";
}

struct Load {
  const char* path;
};

void load(void* context) {
  MessageBlock block;
  block.loadFromFile(static_cast<Load*>(context)->path);
}

struct Lookups {
  MessageBlock* block;
  int texts;
};

void lookups(void* context) {
  Lookups* l = static_cast<Lookups*>(context);
  char out[1024];
  char text[32];
  for (int i = 0; i < l->texts; i++) {
    std::snprintf(text, sizeof text, "missing text %d", i);
    l->block->translate(text, out, sizeof out, "STARTDLG", TextKindDialog);
  }
}

}  // namespace

int main() {
  const size_t searched = kMessageSearchChunks * (kMessageSearchChunk - kMessageSearchOverlap);
  std::string module(searched + 4096, 'M');
  std::string none = writeFile(module);
  Load noBlock{none.c_str()};
  double t = bestSeconds(5, 20, load, &noBlock);
  std::printf("start-up search, no block, %zu bytes searched: %.3f ms (%.0f MB/s)\n", searched,
              t * 1e3, searched / t / 1e6);

  std::string block = "***messages**\r\n";
  for (int i = 0; block.size() < kMessageBlockLimit - 200; i++)
    block += entry("text number " + std::to_string(i), "translation number " + std::to_string(i));
  std::string withBlock = module.substr(0, searched - 64) + block;
  std::string full = writeFile(withBlock);
  Load atEnd{full.c_str()};
  t = bestSeconds(5, 20, load, &atEnd);
  std::printf("start-up load, %zu-byte block at the end of the searched range: %.3f ms\n",
              block.size(), t * 1e3);

  MessageBlock loaded;
  loaded.loadFromFile(full.c_str());
  Lookups dialog{&loaded, 12};
  t = bestSeconds(5, 20, lookups, &dialog);
  std::printf("one dialog of 12 texts, none translated, in the full block: %.3f ms\n", t * 1e3);

  std::remove(none.c_str());
  std::remove(full.c_str());
  return 0;
}
