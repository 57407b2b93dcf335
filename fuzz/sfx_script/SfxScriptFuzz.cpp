// The SFX script comes from the archive comment: any bytes at all. Every stage of the
// interpreter and both text conversions run over the input; a host that answers from the
// input itself drives the branches that depend on the system (existing files, answers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/RunState.h"
#include "frontend/ScriptHost.h"
#include "frontend/SfxScript.h"
#include "html/HtmlText.h"

namespace {

// Answers the interpreter from the bits of one seed byte, so the fuzzer can steer each
// system-dependent branch by changing a single input byte. Texts the script hands over go through
// check, and the methods that would touch the system do nothing else.
class FuzzHost : public ScriptHost {
 public:
  explicit FuzzHost(uint8_t seed) : seed_(seed) {}
  void expandEnvironment(const char* text, char* out, size_t capacity) override {
    // grows like a real expansion can, cut to the buffer
    size_t n = 0;
    for (const char* p = text; *p != 0 && n + 1 < capacity; ++p) {
      out[n++] = *p;
      // The word is added only if it fits whole with its terminator. With capacity 16, a percent
      // sign at position 0 makes n 1, and 1 + 8 < 16 lets it grow to 9; a second one directly
      // after makes n 10 and stays bare.
      if (*p == '%' && n + 8 < capacity) {
        std::memcpy(out + n, "EXPANDED", 8);
        n += 8;
      }
    }
    out[n] = 0;
  }
  bool isLeadByte(unsigned char byte) override {
    return (seed_ & 1) && byte >= 0x81 && byte <= 0xFE;
  }
  void outOfMemory() override { std::abort(); }
  void setCaption(void*, const char*) override {}
  void setDestination(void*, const char* path) override { check(path); }
  void addDestinationChoice(void*, const char* path) override { check(path); }
  bool askYesNo(void*, const char* q, const char* c) override {
    check(q);
    check(c);
    return seed_ & 2;
  }
  void endDialog(void*, int) override {}
  void programFilesDir(char* out, size_t capacity) override {
    std::memset(out, 'P', capacity - 1);
    // Seed bit 2 picks a path that fills the whole buffer instead of 16 characters; the short form
    // needs a capacity of at least 17.
    out[(seed_ & 4) ? capacity - 1 : 16] = 0;
  }
  void tempPath(char* out, size_t) override { std::strcpy(out, "C:\\Temp"); }
  int createFreshFolder(const char*) override {
    // Every third call returns 0 whatever the seed, so a retry after a different result is also
    // exercised.
    return ++folders_ % 3 == 0 ? 0 : (seed_ & 8) ? 2 : 1;
  }
  void removeEmptyFolder(const char*) override {}
  // The answer depends only on length and seed, so it stays the same for a name within one input:
  // seed 3 reports a two-character name as existing.
  bool fileExists(const char* name) override { return (std::strlen(name) + seed_) % 5 == 0; }
  void recallDestination(char* path) override { check(path); }
  void runSetupProgram(char* command, bool) override { check(command); }
  void deleteMatching(const char* mask) override { check(mask); }
  void placeShortcut(const ShortcutRequest& r) override {
    check(r.target);
    if (r.arguments) check(r.arguments);
    check(r.subFolder);
    check(r.description);
    check(r.linkName);
    check(r.iconFile);
  }

 private:
  static void check(const char* text) {
    // The strlen also walks the text to its terminator, so a missing one shows up as an overrun
    // under a sanitizer.
    if (std::strlen(text) >= 8192) std::abort();
  }
  uint8_t seed_;
  int folders_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  FuzzHost host(data[0]);
  static RunState state;
  // The state outlives the call and its two texts are freed below, so it is replaced before a
  // stage can see the old pointers.
  state = RunState();
  state.SilentMode = SilentLevel(data[0] >> 6);
  // All stages share one state, so later ones run on what earlier ones left there.
  for (int stage : {7, 0, 3, 1, 5, 2, 6, 4}) applyScript(host, state, nullptr, text.data(), stage);
  std::free(state.ScriptText);
  std::free(state.LicenseText);

  std::vector<char> html(textToHtmlCapacity(text.size()));
  std::memcpy(html.data(), text.data(), text.size());
  textToHtml(html.data(), html.size());
  char* plain = htmlToText(html.data());
  if (plain != nullptr && std::strlen(plain) > std::strlen(html.data())) std::abort();
  std::free(plain);
  // The raw input goes in as well, so malformed markup arrives without textToHtml having processed
  // it first.
  plain = htmlToText(text.data());
  std::free(plain);
  hasClosingTag(text.data());
  return 0;
}
