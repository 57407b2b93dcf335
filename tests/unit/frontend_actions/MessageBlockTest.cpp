/*
 * Checks how message texts are replaced by entries of a message block. An entry is found under a
 * key made from the text, its context and its kind, and translate leaves the text as it is when no
 * usable entry exists. Blocks are loaded either from bytes or from a file that is searched for the
 * marker; the helpers build such blocks with keys from messageKey, so lookup and test data agree.
 * The last test covers the separate parsing of a dialog scale.
 */
#include "frontend/MessageBlock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string key(const char* text, const char* context, int kind) {
  // Eight characters of key and the terminating zero.
  char k[9];
  messageKey(text, context, kind, k);
  return k;
}

// The capacity passed on may be smaller than the real buffer, to check cutting, but must not
// exceed its 1024 bytes.
std::string translated(const MessageBlock& block, const char* text, const char* context = nullptr,
                       int kind = TextKindString, size_t capacity = 256) {
  char out[1024];
  block.translate(text, out, capacity, context, kind);
  return out;
}

void load(MessageBlock& block, const std::string& raw) {
  EXPECT_TRUE(block.loadFromBytes(raw.data(), raw.size()));
}

// A file of filler with the raw block at offset (or none), in a temporary folder.
class BlockFile {
 public:
  BlockFile(size_t offset, const std::string& block, const std::string& before = "") {
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/vok-msgblock-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    std::string data(offset, 'x');
    // Overwrites filler instead of inserting, so the block stays at offset. This holds only while
    // before is no longer than offset.
    data.replace(0, before.size(), before);
    data += block;
    EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
  }
  ~BlockFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

const std::string kMarker = "***messages**";

}  // namespace

// The fixed values pin the computation itself: if it changed, blocks already written with the old
// keys would no longer be found. Settings use the same scheme, with an empty or agreed text as the
// name.
TEST(MessageKey, KindsContextsAndSettings) {
  EXPECT_EQ(key("abc", nullptr, TextKindString), "92ab48be");
  EXPECT_EQ(key("", "STARTDLG", TextKindDialog), "3478d231");  // the start dialog's scale
  EXPECT_EQ(key("LTR", "LTR", TextKindDialog), "50a17ae8");    // the layout direction
  // the prefix separates the kinds
  EXPECT_NE(key("abc", nullptr, TextKindDialog), key("abc", nullptr, TextKindString));
}

// Real line ends become form feeds, one per character, so that a line break produced by the escape
// "\n" cannot be taken for the end of an entry. The conversion runs in place, which works because
// no replacement is longer than its source.
TEST(MessageBlock, UnescapesAndSeparatesLines) {
  struct Case {
    std::string raw, expected;
  } cases[] = {
      {"a\\nb", "a\nb"},
      {"a\\rb\\tc", "a\rb\tc"},
      {"q\\\"q", "q\"q"},
      {"back\\\\slash", "back\\slash"},
      {"keep\\x", "keep\\x"},            // any other escape stands for itself
      {"l1\r\nl2\nl3", "l1\f\fl2\fl3"},  // real line ends separate lines
      {std::string("cut\0rest", 8), "cut"},
  };
  for (const Case& c : cases) {
    std::string text = c.raw;
    size_t n = unescapeMessageBlock(&text[0], text.size());
    EXPECT_EQ(std::string(text.c_str(), n), c.expected) << c.raw;
  }
}

// The context is part of the key, so the same caption under OTHERDLG has no entry. Text behind the
// closing quote is ignored, and the line with an "x" before the key does not disturb the result.
TEST(MessageBlock, LooksEntriesUpByKey) {
  const std::string abc = key("abc", nullptr, TextKindString);
  const std::string title = key("Title", "STARTDLG", TextKindDialog);
  MessageBlock block;
  load(block, kMarker + "\r\n" + "; a remark\r\n" + abc + "=\"ABC\"\r\n\r\n" + title +
                  "=\"Two\\nlines\" comment after the quote\r\n" + "x" + abc +
                  "=\"not at a line start\"\n");
  EXPECT_EQ(translated(block, "abc"), "ABC");
  EXPECT_EQ(translated(block, "Title", "STARTDLG", TextKindDialog), "Two\nlines");
  EXPECT_EQ(translated(block, "Title", "OTHERDLG", TextKindDialog),
            "Title");  // no entry: unchanged
  EXPECT_EQ(translated(block, "missing"), "missing");
  // cut to the capacity of the caller's buffer
  EXPECT_EQ(translated(block, "abc", nullptr, TextKindString, 3), "AB");
}

// The last quote on the line closes the text, so quotes inside it need no escape; without one the
// text runs to the line end. An empty translation is a valid entry and differs from a missing one,
// which returns "t".
TEST(MessageBlock, EntryEdgeCases) {
  const std::string k = key("t", nullptr, TextKindString);
  struct Case {
    std::string line, expected;
  } cases[] = {
      {k + "=\"no closing quote", "no closing quote"},
      {k + "=\"a \"quoted\" word\" remark", "a \"quoted\" word"},
      {k + "=\"\"", ""},
      {k + " =\"spaced\"", "t"},  // not the entry form
      {k + "=unquoted", "t"},
  };
  for (const Case& c : cases) {
    MessageBlock block;
    load(block, kMarker + "\n" + c.line + "\n");
    EXPECT_EQ(translated(block, "t"), c.expected) << c.line;
  }
}

// A translation must keep the conversions of the original, because a surplus one would make a
// later formatting call read arguments that were not passed. They may move within the text, and
// "%%" does not count. A caption without conversions may not gain one.
TEST(MessageBlock, RefusesTranslationsWithOtherConversions) {
  const std::string k = key("cannot open %s", nullptr, TextKindString);
  const std::string d = key("Caption", "STARTDLG", TextKindDialog);
  MessageBlock ok;
  load(ok, kMarker + "\n" + k + "=\"%s: not opened (100%%)\"\n");
  EXPECT_EQ(translated(ok, "cannot open %s"), "%s: not opened (100%%)");
  MessageBlock bad;
  load(bad, kMarker + "\n" + k + "=\"%s%s%n\"\n" + d + "=\"%x%x\"\n");
  EXPECT_EQ(translated(bad, "cannot open %s"), "cannot open %s");
  EXPECT_EQ(translated(bad, "Caption", "STARTDLG", TextKindDialog), "Caption");
}

TEST(MessageBlock, TranslatesInPlace) {
  MessageBlock block;
  load(block, kMarker + "\n" + key("abc", nullptr, TextKindString) + "=\"longer text\"\n");
  char text[256] = "abc";
  // Source and target are the same buffer, so the key must be worked out before the first
  // character is written.
  block.translate(text, text, sizeof text, nullptr, TextKindString);
  EXPECT_STREQ(text, "longer text");
}

// The chunks are 8192 bytes long. At 8192 - 8 the 13-character marker has 8 characters in the
// first chunk and 5 in the second; at 8192 - 20 and 8192 - 16 the entry behind it crosses the
// border. Offset 64 * 8192 is the first byte past the range.
TEST(MessageBlockFile, FindsTheBlockInTheSearchedRange) {
  const std::string entry = kMarker + "\n" + key("abc", nullptr, TextKindString) + "=\"found\"\n";
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {
      {0, true},         {8192 - 20, true},  // the marker straddles the first two chunks
      {8192 - 16, true}, {8192 - 8, true},
      {300000, true},    {64 * 8192, false},  // beyond the 64 chunks searched
  };
  for (const Case& c : cases) {
    BlockFile file(c.offset, entry);
    MessageBlock block;
    EXPECT_EQ(block.loadFromFile(file.path()), c.found) << c.offset;
    if (c.found) {
      EXPECT_EQ(translated(block, "abc"), "found") << c.offset;
    }
  }
}

// Signature and block both lie within the first 8192 bytes, so the signature must also stop the
// search for a marker later in the same chunk.
TEST(MessageBlockFile, ArchiveSignatureEndsTheSearch) {
  const std::string entry = kMarker + "\n" + key("abc", nullptr, TextKindString) + "=\"found\"\n";
  const std::string signature("Vok!\x1a\x07", 6);
  MessageBlock block;
  BlockFile behindArchive(5000, entry, std::string(100, 'y') + signature);
  EXPECT_FALSE(block.loadFromFile(behindArchive.path()));
  // the marker of the archives this module reads differs in its second byte: no stop there
  BlockFile behindOwnMarker(5000, entry, std::string(100, 'y') + "Vak!\x1a\x07");
  EXPECT_TRUE(block.loadFromFile(behindOwnMarker.path()));
  MessageBlock none;
  EXPECT_FALSE(none.loadFromFile("/nonexistent/vok-module.exe"));
}

// The marker and its line end count towards the text length. Loading succeeds even if no entry
// remains, and the second load into the same object replaces the first.
TEST(MessageBlockFile, BlockEndsAtZeroByteOrLimit) {
  const std::string k = key("abc", nullptr, TextKindString);
  BlockFile zero(100, kMarker + "\n" + std::string("\0", 1) + k + "=\"hidden\"\n");
  MessageBlock block;
  ASSERT_TRUE(block.loadFromFile(zero.path()));
  EXPECT_EQ(translated(block, "abc"), "abc");
  EXPECT_EQ(block.textLength(), kMarker.size() + 1);

  std::string big =
      kMarker + "\n" + std::string(kMessageBlockLimit, ';') + "\n" + k + "=\"too far\"\n";
  BlockFile limit(0, big);
  ASSERT_TRUE(block.loadFromFile(limit.path()));
  EXPECT_EQ(block.textLength(), kMessageBlockLimit);
  EXPECT_EQ(translated(block, "abc"), "abc");
}

// An empty setting means 100 for both sizes, but a side left out next to "*" gives 0. Characters
// after the digits are skipped, and large numbers stop at 10000.
TEST(DialogScale, Settings) {
  struct Case {
    const char* setting;
    int width, height;
  } cases[] = {
      {"", 100, 100},   {"110*120", 110, 120}, {"90*", 90, 0},
      {"*150", 0, 150}, {"120x*80%", 120, 80}, {"99999999*1", 10000, 1},
  };
  for (const Case& c : cases) {
    int w, h;
    parseDialogScale(c.setting, &w, &h);
    EXPECT_EQ(w, c.width) << c.setting;
    EXPECT_EQ(h, c.height) << c.setting;
  }
}
