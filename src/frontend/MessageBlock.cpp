/*
 * Finds a block of translated texts inside a file, keeps one unescaped copy of it in memory and
 * answers queries from that copy. Loading searches the file chunk by chunk for the marker, reads
 * up to the block limit from there, turns the raw bytes into lines parted by form feeds and then
 * reads the charset entry through the ordinary lookup. A query hashes the untranslated text to an
 * eight-digit key and scans the lines from the top, so the first matching line wins. Translation
 * falls back to the original text when no usable entry turns up.
 */
#include "frontend/MessageBlock.h"

#include <cstdlib>
#include <cstring>

#include "crypto/Crc32.h"
#include "platform/DiskFile.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

// The block's marker and the archive signature that ends the search, each byte stored one
// higher: the module carries this code, and the plain bytes in its own image would be found
// by the search before any block behind the image.
const unsigned char kMarkerShifted[] = {'+', '+', '+', 'n', 'f', 't', 't',
                                        'b', 'h', 'f', 't', '+', '+'};
const unsigned char kSignatureShifted[] = {'W', 'p', 'l', '"', 0x1B, 0x08};
constexpr size_t kMarkerLength = sizeof kMarkerShifted;
constexpr size_t kSignatureLength = sizeof kSignatureShifted;

// Reads up to length bytes from at with no bound of its own, so the calling loop must leave that
// many.
bool matchesShifted(const unsigned char* at, const unsigned char* shifted, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (at[i] != static_cast<unsigned char>(shifted[i] - 1)) return false;
  }
  return true;
}

const char kFormFeed = '\f';

// Copies at most capacity - 1 bytes, never ending in the middle of a double-byte character.
void copyCut(char* out, size_t capacity, const char* text, size_t length) {
  if (capacity == 0) return;
  // A length equal to the capacity already counts as cut, because the terminator needs a byte:
  // with capacity 16, 15 bytes fit whole and 16 are cut to 15.
  bool cut = length >= capacity;
  if (cut) length = capacity - 1;
  std::memmove(out, text, length);
  out[length] = 0;
  if (cut) cutAnsiText(out, length);
}

}  // namespace

MessageBlock::~MessageBlock() { std::free(text_); }

void messageKey(const char* text, const char* context, int kind, char key[9]) {
  const char prefix = kind == TextKindDialog ? '$' : 's';
  // Prefix, context and text run through one continuing CRC with nothing between them, so context
  // "A" with text "BC" gives the same key as context "AB" with text "C".
  uint32_t crc = crcUpdate(CrcStart, &prefix, 1);
  if (context != nullptr) crc = crcUpdate(crc, context, std::strlen(context));
  crc = ~crcUpdate(crc, text, std::strlen(text));
  static const char kHex[] = "0123456789abcdef";
  // The lowest four bits come out first, so the digits are filled from the right; 0x1a2b becomes
  // "00001a2b", leading zeros kept.
  for (int i = 7; i >= 0; i--) {
    key[i] = kHex[crc & 15];
    crc >>= 4;
  }
  key[8] = 0;
}

// Each step writes one byte and reads one or two, so the output cannot overtake the input. The
// terminator may land at text[length], so the buffer must hold length + 1 bytes.
size_t unescapeMessageBlock(char* text, size_t length) {
  size_t out = 0;
  for (size_t in = 0; in < length && text[in] != 0; in++) {
    char c = text[in];
    // Only real line breaks separate entries; an escaped \n becomes a line feed inside a
    // translation. CR LF gives two form feeds, and lookup skips such runs.
    if (c == '\r' || c == '\n') {
      c = kFormFeed;
    } else if (c == '\\' && in + 1 < length) {
      switch (text[in + 1]) {
        case 'n':
          c = '\n';
          in++;
          break;
        case 'r':
          c = '\r';
          in++;
          break;
        case 't':
          c = '\t';
          in++;
          break;
        case '"':
          c = '"';
          in++;
          break;
        // The pair is consumed as a whole, so two backslashes followed by n give one backslash and
        // the letter n, not a line feed.
        case '\\':
          c = '\\';
          in++;
          break;
        default: break;  // a backslash before anything else stands for itself
      }
    }
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

bool MessageBlock::loadFromBytes(const char* bytes, size_t size) {
  if (size > kMessageBlockLimit) size = kMessageBlockLimit;
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return false;
  std::memcpy(text, bytes, size);
  text[size] = 0;
  // The old block goes only once the new copy exists, so a failed allocation leaves the earlier
  // texts in use. Pointers obtained from text() end here.
  std::free(text_);
  text_ = text;
  textLength_ = static_cast<uint32_t>(unescapeMessageBlock(text_, size));
  char charset[16];
  // Must follow the two assignments above, as lookup reads both. A block without the entry sets
  // the flag to false, which also clears the value of an earlier block.
  utf8_ = lookup(kBlockCharsetText, kBlockCharsetText, TextKindDialog, charset, sizeof charset) &&
          std::strcmp(charset, kBlockCharsetUtf8) == 0;
  return true;
}

bool MessageBlock::loadFromFile(const char* path) {
  DiskFile file;
  file.reportErrors = false;
  if (!file.open(path, nullptr)) return false;
  unsigned char* chunk = static_cast<unsigned char*>(std::malloc(kMessageSearchChunk));
  if (chunk == nullptr) return false;
  int64_t chunkStart = 0;
  int64_t blockStart = -1;
  for (size_t number = 0; number < kMessageSearchChunks && blockStart < 0; number++) {
    if (!file.seek(chunkStart, SeekBegin)) break;
    int got = file.read(chunk, kMessageSearchChunk);
    if (got < static_cast<int>(kMessageSearchOverlap)) break;
    size_t n = static_cast<size_t>(got);
    bool signature = false;
    // Stopping 16 bytes before the end keeps both comparisons, 13 and 6 bytes long, inside the
    // data read. The next chunk begins at the last position tested here, so no position is passed
    // over.
    for (size_t i = 0; i + kMessageSearchOverlap <= n; i++) {
      if (matchesShifted(chunk + i, kMarkerShifted, kMarkerLength)) {
        blockStart = chunkStart + static_cast<int64_t>(i);
        break;
      }
      if (matchesShifted(chunk + i, kSignatureShifted, kSignatureLength)) {
        signature = true;
        break;
      }
    }
    if (signature) break;
    chunkStart += static_cast<int64_t>(n - kMessageSearchOverlap);
  }
  std::free(chunk);
  if (blockStart < 0 || !file.seek(blockStart, SeekBegin)) return false;

  char* raw = static_cast<char*>(std::malloc(kMessageBlockLimit + 1));
  if (raw == nullptr) return false;
  size_t size = 0;
  // A read may deliver less than asked, so it repeats until the limit, the end or an error; what
  // arrived before an error is still used.
  while (size < kMessageBlockLimit) {
    int got = file.read(raw + size, kMessageBlockLimit - size);
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  bool ok = loadFromBytes(raw, size);
  std::free(raw);
  return ok;
}

bool MessageBlock::lookup(const char* text, const char* context, int kind, char* out,
                          size_t capacity) const {
  if (text_ == nullptr) return false;
  char key[9];
  messageKey(text, context, kind, key);
  const char* end = text_ + textLength_;
  const char* line = text_;
  while (line < end) {
    const char* lineEnd =
        static_cast<const char*>(std::memchr(line, kFormFeed, static_cast<size_t>(end - line)));
    if (lineEnd == nullptr) lineEnd = end;
    // The shortest entry is eight digits, an equals sign and a quote. The length is tested first
    // so that the comparisons stay inside the line.
    if (lineEnd - line >= 10 && std::memcmp(line, key, 8) == 0 && line[8] == '=' &&
        line[9] == '"') {
      const char* start = line + 10;
      // everything from the line's last double quote on is a comment; an entry without a
      // closing quote keeps the rest of its line
      const char* stop = lineEnd;
      // Escaped quotes are plain ones by now, so the search runs backwards: only the last quote
      // closes the text and earlier ones belong to it.
      for (const char* p = lineEnd; p > start; p--) {
        if (p[-1] == '"') {
          stop = p - 1;
          break;
        }
      }
      copyCut(out, capacity, start, static_cast<size_t>(stop - start));
      return true;
    }
    line = lineEnd;
    while (line < end && *line == kFormFeed) line++;
  }
  return false;
}

void MessageBlock::translate(const char* text, char* out, size_t capacity, const char* context,
                             int kind) const {
  if (capacity == 0) return;
  if (text_ != nullptr) {
    // A buffer of its own, because out may be text itself, and the original is still needed for
    // the comparison and as the fallback.
    char* found = static_cast<char*>(std::malloc(capacity));
    if (found != nullptr) {
      // The comparison sees the translation already cut to capacity, so one that lost a conversion
      // by the cut is rejected too.
      bool ok = lookup(text, context, kind, found, capacity) && sameConversions(text, found);
      if (ok) copyCut(out, capacity, found, std::strlen(found));
      std::free(found);
      if (ok) return;
    }
  }
  if (out != text) copyCut(out, capacity, text, std::strlen(text));
}

void parseDialogScale(const char* setting, int* widthPercent, int* heightPercent) {
  *widthPercent = 100;
  *heightPercent = 100;
  // "80*120" gives 80 and 120. A side that does not begin with a digit gives 0, not 100.
  const char* star = std::strchr(setting, '*');
  if (star == nullptr) return;
  // Capped so that a size times its percentage cannot overflow.
  auto number = [](const char* p) {
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      value = value * 10 + (*p - '0');
      if (value > 10000) value = 10000;
    }
    return static_cast<int>(value);
  };
  *widthPercent = number(setting);
  *heightPercent = number(star + 1);
}

bool sameConversions(const char* a, const char* b) {
  char ca[512], cb[512];
  formatConversions(a, ca, sizeof ca);
  formatConversions(b, cb, sizeof cb);
  return std::strcmp(ca, cb) == 0;
}

MessageBlock& moduleMessages() {
  static MessageBlock block;
  return block;
}
