// Archive names are outside input: whatever bytes a name holds, the cleaned path must stay inside
// the destination, repaired names must be usable, and no conversion or match may overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Wildcard.h"

namespace {

template <typename Char>
void checkInside(const Char* cleaned) {
  if (cleaned[0] != 0 && isPathSeparator(cleaned[0])) abort();
  if (cleaned[0] != 0 && cleaned[1] == ':') abort();
  if (cleaned[0] == '.' && cleaned[1] == '.' && cleaned[2] == 0) abort();
  for (const Char* p = cleaned; *p != 0; p++) {
    bool atStart = p == cleaned;
    bool afterSeparator = !atStart && isPathSeparator(p[-1]);
    if ((atStart || afterSeparator) && p[0] == '.' && p[1] == '.' &&
        (p[2] == 0 || isPathSeparator(p[2])))
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  data++;
  size--;
  char text[2 * NameBufferSize];
  size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
  memcpy(text, data, n);
  text[n] = 0;

  char cleaned[NameBufferSize];
  const char* start = cleanArchivePath(text, cleaned);
  checkInside(cleaned);
  checkInside(start);
  if (strlen(cleaned) > NameBufferSize - 1) abort();

  WideChar wide[NameBufferSize];
  size_t capacity = 1 + mode % NameBufferSize;
  utf8ToWide(text, wide, capacity);
  if (wideLength(wide) >= capacity) abort();
  WideChar wideCleaned[NameBufferSize];
  cleanArchivePath(wide, wideCleaned);
  checkInside(wideCleaned);

  char back[4 * NameBufferSize];
  if (ansiToWide(text, wide, NameBufferSize) && wideToAnsi(wide, back, sizeof back)) {
    WideChar again[NameBufferSize];
    // What came back from the wide form converts to the same wide form.
    if (!ansiToWide(back, again, NameBufferSize) || wideCompareExact(wide, again) != 0) abort();
  }

  char name[NameBufferSize];
  copyTerminated(name, text, sizeof name);
  makeNameUsable(name);
  if (name[0] != 0 && !isUsableName(name)) abort();

  // Masks come from the person running the program, names from the archive. Each "*" may try
  // every name position, so a short pattern with few stars keeps one run quick; the name may be
  // anything.
  size_t split = n < 12 ? n : 12;
  char pattern[16];
  memcpy(pattern, text, split);
  pattern[split] = 0;
  int stars = 0;
  for (char* p = pattern; *p != 0; p++) {
    if (*p == '*' && ++stars > 2) *p = '?';
  }
  matchWildcard(pattern, text + split);
  matchPath(pattern, text + split);
  return 0;
}
