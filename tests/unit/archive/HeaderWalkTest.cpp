// The header walk before an extraction: sound archives pass without a word (and leave the
// archive where it was), each kind of damage is reported once with the extraction's message and
// exit code, and volumes and encrypted headers are handled as described in HeaderWalk.h.
#include <gtest/gtest.h>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "archive/Archive.h"
#include "archive/BlockFormat.h"
#include "archive/HeaderWalk.h"
#include "platform/ErrorReporter.h"

using namespace testarchive;

namespace {

class HeaderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    dir = freshDir("walk");
  }
  void TearDown() override { removeTree(dir); }

  HeaderWalk walk(const Bytes& bytes) {
    Builder b;
    b.bytes = bytes;
    std::string path = b.write(dir + "/t.vok");
    Archive a;
    EXPECT_TRUE(a.open(path.c_str(), nullptr) && a.identify(true));
    int64_t before = a.tell();
    HeaderWalk w = walkHeaders(a);
    EXPECT_EQ(a.tell(), before);
    return w;
  }

  ScriptedUserInterface ui;
  std::string dir;
};

Builder threeFiles() {
  Builder b;
  b.start().file("a.txt", "abc").directory("d").file("d\\b.txt", std::string(300, 'b'));
  return b;
}

TEST_F(HeaderWalkTest, SoundArchivesPassQuietly) {
  Bytes withSubBlock = threeFiles().sub("CMT", "comment").end().bytes;
  for (const Bytes& bytes : {threeFiles().end().bytes, withSubBlock}) {
    HeaderWalk w = walk(bytes);
    EXPECT_EQ(w.result, HeaderWalkResult::Complete);
    EXPECT_GE(w.headers, 4u);
  }
  EXPECT_TRUE(ui.lines.empty()) << ui.logText();
  EXPECT_EQ(errorReporter().exitCode(), 0);
}

TEST_F(HeaderWalkTest, DamageIsReportedOnceWithTheExtractionsCodes) {
  Bytes complete = threeFiles().end().bytes;
  Bytes noEnd = threeFiles().bytes;
  Bytes cutInData = noEnd;
  cutInData.resize(cutInData.size() - 100);
  Bytes cutInHeader = complete;
  cutInHeader.resize(cutInHeader.size() - 3);
  Entry bad;
  bad.name = "bad.txt";
  bad.data = "abc";
  bad.badHeaderCrc = true;
  Bytes badCrc = Builder().start().file(bad).file("c.txt", "c").end().bytes;
  // A file header's type byte changed: an unknown block whose CRC does not match, or an old
  // comment block (one bit away) with a data area.
  Bytes badType = Builder().start().file("a.txt", "abc").end().bytes;
  Bytes oldCommentType = badType;
  badType[MarkerSize + 13 + 2] ^= 0x04;
  oldCommentType[MarkerSize + 13 + 2] ^= 0x01;
  Bytes sizePastEnd = Builder().start().file("a.txt", "abc").end().bytes;
  {
    Entry big;
    big.name = "big.bin";
    big.data = "xyz";
    big.unpSize = 3;
    Bytes h = header(0x74, big.flags, fileHeaderBody(big));
    h[7] = 0xFF;  // the packed size: far more than the file holds
    h[8] = 0xFF;
    // the CRC follows the change, so only the size is wrong
    uint16_t crc = uint16_t(~crcUpdate(0xFFFFFFFFu, h.data() + 2, h.size() - 2));
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    sizePastEnd = Builder().start().raw(h).raw(big.data).bytes;
  }

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    int code;
  };
  const char* unexpectedEnd = "不可预料的压缩文件末端";
  Case cases[] = {
      {"no end block", noEnd, unexpectedEnd, 1},
      {"cut in the data", cutInData, unexpectedEnd, 1},
      {"cut in the end header", cutInHeader, unexpectedEnd, 1},
      {"size past the end", sizePastEnd, unexpectedEnd, 1},
      {"file header CRC", badCrc, "文件\"bad.txt\"头损坏", 1},
      {"type byte changed", badType, "头损坏", 1},
      {"type byte made an old comment", oldCommentType, "头损坏", 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    ui.lines.clear();
    runSignals() = RunSignals();
    EXPECT_EQ(walk(c.bytes).result, HeaderWalkResult::Damaged);
    EXPECT_TRUE(ui.hasErrorLine(c.message)) << ui.logText();
    EXPECT_EQ(ui.errorLineCount(), 1u) << ui.logText();
    EXPECT_EQ(errorReporter().exitCode(), c.code);
  }
}

TEST_F(HeaderWalkTest, VolumesAndEncryptedHeaders) {
  Entry split;
  split.name = "big.bin";
  split.data = std::string(200, 'v');
  split.flags = 0x8000 | FileContinuesInNext;
  // The first volume of a set: its last entry goes on in the next one, with or without an end
  // block behind it.
  Bytes withEnd = Builder()
                      .start(MainVolume | MainFirstVolume)
                      .file("a.txt", "a")
                      .file(split)
                      .end(EndNextVolume)
                      .bytes;
  Bytes withoutEnd =
      Builder().start(MainVolume | MainFirstVolume).file("a.txt", "a").file(split).bytes;
  EXPECT_EQ(walk(withEnd).result, HeaderWalkResult::Complete);
  EXPECT_EQ(walk(withoutEnd).result, HeaderWalkResult::Complete);
  // Cut inside the first volume.
  Bytes cut = withEnd;
  cut.resize(cut.size() - 120);
  EXPECT_TRUE(ui.lines.empty()) << ui.logText();
  EXPECT_EQ(walk(cut).result, HeaderWalkResult::Damaged);
  EXPECT_TRUE(ui.hasErrorLine("不可预料的压缩文件末端")) << ui.logText();

  // Headers that are encrypted are not read (and no password is asked for).
  ui.lines.clear();
  // (Nothing behind the main header, so that opening it asks for no password either.)
  Bytes encrypted = Builder().start(MainEncryptedHeaders).bytes;
  EXPECT_EQ(walk(encrypted).result, HeaderWalkResult::NotWalked);
  EXPECT_TRUE(ui.prompts.empty());
}

}  // namespace
