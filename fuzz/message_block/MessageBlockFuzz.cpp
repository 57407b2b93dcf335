// The translation block as the module meets it: bytes of its own file searched for the block's
// marker (chunk by chunk, stopping at an archive signature), the block unescaped and looked up
// for string-table texts, dialog texts with their template names, the layout direction and a
// dialog's scale. Every answer must be terminated inside the caller's buffer.
//
// Input: one byte choosing the output capacity, then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frontend/MessageBlock.h"

namespace {

struct Query {
  const char* text;
  const char* context;
  int kind;
};

// Texts of both kinds, with and without conversions (a translation must ask for the same ones)
// and with double-byte characters (a cut must not split one).
const Query kQueries[] = {
    {"LTR", "LTR", TextKindDialog},
    {"", "STARTDLG", TextKindDialog},
    {"", "LICENSEDLG", TextKindDialog},
    {"Install", "STARTDLG", TextKindDialog},
    {"\xB0\xB2\xD7\xB0", "STARTDLG", TextKindDialog},
    {"Extracting %s", nullptr, TextKindString},
    {"%s: %d%%", nullptr, TextKindString},
    {"\xD5\xFD\xD4\xDA\xBD\xE2\xD1\xB9 %s", nullptr, TextKindString},
    {"CRC failed in %s. The file is corrupt.", nullptr, TextKindString},
};

const size_t kCapacities[] = {1, 2, 3, 8, 16, 64, 512, 1024};

void checkTerminated(const char* out, size_t capacity) {
  if (std::memchr(out, 0, capacity) == nullptr) std::abort();
}

void queryAll(const MessageBlock& block, size_t capacity) {
  char* out = static_cast<char*>(std::malloc(capacity));
  for (const Query& q : kQueries) {
    if (block.lookup(q.text, q.context, q.kind, out, capacity)) {
      checkTerminated(out, capacity);
      int width = 0, height = 0;
      parseDialogScale(out, &width, &height);
      if (width < 0 || width > 10000 || height < 0 || height > 10000) std::abort();
    }
    block.translate(q.text, out, capacity, q.context, q.kind);
    checkTerminated(out, capacity);
    // In place, as the string table's texts are translated.
    char inPlace[1024];
    std::snprintf(inPlace, sizeof inPlace, "%s", q.text);
    block.translate(inPlace, inPlace, capacity < sizeof inPlace ? capacity : sizeof inPlace,
                    q.context, q.kind);
    checkTerminated(inPlace, sizeof inPlace);
  }
  std::free(out);
}

std::string inputPath() { return "/tmp/vok-fuzz-messages-" + std::to_string(getpid()) + ".exe"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = inputPath();
  size_t capacity = kCapacities[data[0] & 7];
  const char* file = reinterpret_cast<const char*>(data + 1);
  size_t fileSize = size - 1;

  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(file, 1, fileSize, f);
  std::fclose(f);
  {
    MessageBlock block;
    if (block.loadFromFile(path.c_str())) {
      if (std::strlen(block.text()) != block.textLength()) std::abort();
      queryAll(block, capacity);
    }
  }
  std::remove(path.c_str());

  // The raw block on its own, as loadFromFile hands it over once the marker is found.
  MessageBlock direct;
  if (direct.loadFromBytes(file, fileSize)) queryAll(direct, capacity);
  return 0;
}
