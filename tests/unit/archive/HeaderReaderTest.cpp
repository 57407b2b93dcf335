// The header reader and the archive opening on small byte fixtures: every field of the example
// archive, the marker search limits, and the damaged-header rows with their messages and codes.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "archive/Archive.h"
#include "archive/BlockFormat.h"
#include "platform/ErrorReporter.h"

using namespace testarchive;

namespace {

// Assembles small archives in memory, writes them to a fresh folder and walks them with Archive,
// checking fields, block positions, log lines and the exit code. The helper open also identifies
// the archive; from then on readHeader gives the size of the header it read, or 0 when the walk is
// over, and seekToNext has to come between two reads. Messages gather in ui and the exit code in
// errorReporter, so both carry over from one archive to the next within a test unless they are
// reset.
class HeaderReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    dir = freshDir("hdr");
  }
  void TearDown() override { removeTree(dir); }
  std::string put(const Bytes& bytes, const std::string& name = "t.vok") {
    Builder b;
    b.bytes = bytes;
    return b.write(dir + "/" + name);
  }
  bool open(Archive& a, const std::string& path, bool acceptBroken = true) {
    return a.open(path.c_str(), nullptr) && a.identify(acceptBroken);
  }
  ScriptedUserInterface ui;
  std::string dir;
};

TEST_F(HeaderReaderTest, ReadsEveryFieldOfTheMinimalArchive) {
  Archive a;
  ASSERT_TRUE(open(a, put(minimalArchive()), false));
  EXPECT_EQ(a.markerOffset, 0);
  EXPECT_EQ(a.mainHeader.headSize, 13);
  EXPECT_FALSE(a.solid || a.volume || a.hasComment || a.encryptedHeaders);

  ASSERT_EQ(a.readHeader(), 37u);
  ASSERT_EQ(a.curHeaderType, FileHeadType);
  const FileHeader& h = a.fileHeader;
  EXPECT_STREQ(h.fileName, "a.txt");
  EXPECT_EQ(h.fileNameW[0], 0);
  EXPECT_EQ(h.fullPackSize, 3);
  EXPECT_EQ(h.fullUnpSize, 3);
  EXPECT_EQ(h.fileCrc, 0x352441C2u);
  EXPECT_EQ(h.unpVer, 29);
  EXPECT_EQ(h.method, 0x30);
  EXPECT_EQ(h.fileAttr, 0x20u);
  EXPECT_EQ(h.mtime.year, 2024);
  EXPECT_EQ(h.mtime.month, 1);
  EXPECT_EQ(h.mtime.day, 1);
  EXPECT_FALSE(h.ctime.isSet());
  // The marker's 7 bytes and the main header's 13 put the file header at 20. It has 32 fixed bytes
  // and 5 of name, then come 3 bytes of data, so the next block starts at 60.
  EXPECT_EQ(a.curBlockPos, 20);
  EXPECT_EQ(a.nextBlockPos, 20 + 37 + 3);
  EXPECT_FALSE(a.brokenHeader);

  a.seekToNext();
  EXPECT_EQ(a.readHeader(), 7u);
  EXPECT_EQ(a.curHeaderType, EndArcHeadType);
  a.seekToNext();
  EXPECT_EQ(a.readHeader(), 0u);  // the normal end: quiet
  EXPECT_EQ(errorReporter().exitCode(), 0);
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(HeaderReaderTest, BuilderReproducesTheExampleArchive) {
  Builder b;
  b.start().file("a.txt", "abc").end();
  EXPECT_EQ(b.bytes, minimalArchive());
}

TEST_F(HeaderReaderTest, MarkerSearchWindow) {
  struct Case {
    // Bytes in front of the marker. The last offset found is 524272, 16 short of 512 KiB; one byte
    // more and the archive is not recognized.
    size_t prefix;
    bool found;
  } cases[] = {{0, true}, {1000, true}, {524272, true}, {524273, false}};
  for (const Case& c : cases) {
    Bytes file(c.prefix, 0x56);  // first marker byte everywhere: the full test must decide
    Bytes arc = minimalArchive();
    file.insert(file.end(), arc.begin(), arc.end());
    Archive a;
    EXPECT_EQ(open(a, put(file)), c.found) << c.prefix;
    if (c.found) {
      EXPECT_EQ(a.markerOffset, int64_t(c.prefix));
    }
  }
}

TEST_F(HeaderReaderTest, FirstOfTwoMarkersWins) {
  Builder second;
  second.start().file("second.txt", "2").end();
  Builder first;
  first.raw(Bytes(100, 'M')).start().file("first.txt", "1").end().raw(second.bytes);
  Archive a;
  ASSERT_TRUE(open(a, put(first.bytes)));
  EXPECT_EQ(a.markerOffset, 100);
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_STREQ(a.fileHeader.fileName, "first.txt");
}

TEST_F(HeaderReaderTest, NoArchiveAtAll) {
  Archive a;
  EXPECT_FALSE(open(a, put(Bytes{1, 2, 3})));
  EXPECT_FALSE(open(a, put(Bytes(4000, 'x'))));
}

TEST_F(HeaderReaderTest, BrokenMainHeaderRefusedOrAccepted) {
  Builder b;
  b.marker().mainHeader(0, true).file("a.txt", "abc").end();
  std::string path = put(b.bytes);
  Archive strict;
  EXPECT_FALSE(open(strict, path, false));
  EXPECT_TRUE(ui.hasErrorLine("压缩文件头损坏。"));
  Archive lenient;
  EXPECT_TRUE(open(lenient, path, true));
  EXPECT_NE(lenient.readHeader(), 0u);
}

TEST_F(HeaderReaderTest, NewerEncryptionVersionIsRefusedWithAWarning) {
  Builder b;
  // The encrypted-header tests open with 36 here; 37 is refused although acceptBroken is true, and
  // it counts as a warning, code 1.
  b.marker().mainHeader(0, false, 37).end();
  Archive a;
  EXPECT_FALSE(open(a, put(b.bytes)));
  EXPECT_EQ(errorReporter().exitCode(), 1);
}

TEST_F(HeaderReaderTest, CommentSubBlockIsNoticedWithoutTheFlag) {
  Builder b;
  b.start().sub("CMT", "hello").file("a.txt", "abc").end();
  Archive a;
  ASSERT_TRUE(open(a, put(b.bytes)));
  EXPECT_TRUE(a.hasComment);
  // The scan leaves the walk where it was: the first header is the sub-block again.
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(a.curHeaderType, SubHeadType);
}

// Each damaged archive: the message, the exit code, and that the walk ends without a crash.
TEST_F(HeaderReaderTest, DamagedHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    int code;
  };
  Bytes shortHead = Builder().start().bytes;
  Bytes tiny = {0x00, 0x00, 0x74, 0x00, 0x00, 0x05, 0x00};  // headSize 5
  shortHead.insert(shortHead.end(), tiny.begin(), tiny.end());

  Bytes back = Builder().start().bytes;
  {
    // The high size fields sit before the name: rebuild the body by hand.
    Bytes body;
    // With the high half 0xFFFFFFFF below, the packed size is -256 as a signed 64-bit number. The
    // header has 41 bytes, so the next block would lie 215 bytes before this one, and a walk that
    // followed it could go round for ever.
    put32(body, 0xFFFFFF00u);
    put32(body, 0);
    body.push_back(2);
    put32(body, 0);
    put32(body, 0);
    body.push_back(29);
    body.push_back(0x30);
    put16(body, 1);
    put32(body, 0x20);
    put32(body, 0xFFFFFFFFu);  // highPackSize
    put32(body, 0);
    body.push_back('b');
    Bytes h = header(0x74, 0x8000 | 0x0100, body);
    back.insert(back.end(), h.begin(), h.end());
  }

  // The header is whole and 50 of the 100 data bytes are gone, so the cut shows at the step to the
  // next header.
  Bytes truncated = Builder().start().file("a.txt", std::string(100, 'x')).bytes;
  truncated.resize(truncated.size() - 50);

  Entry bad;
  bad.name = "bad.txt";
  bad.data = "abc";
  bad.badHeaderCrc = true;

  Case cases[] = {
      {"headSize below 7", shortHead, "文件\"???\"头损坏", 3},
      {"points backwards", back, "文件\"???\"头损坏", 3},
      {"truncated in data", truncated, "不可预料的压缩文件末端", 1},
      {"file header CRC", Builder().start().file(bad).end().bytes, "文件\"bad.txt\"头损坏", 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    ui.lines.clear();
    Archive a;
    ASSERT_TRUE(open(a, put(c.bytes)));
    // The limit of 10 stops the test if a header should lead the walk in a circle.
    for (int i = 0; i < 10 && a.readHeader() != 0; i++) a.seekToNext();
    EXPECT_TRUE(ui.hasErrorLine(c.message)) << ui.logText();
    EXPECT_EQ(errorReporter().exitCode(), c.code);
  }
}

TEST_F(HeaderReaderTest, ArchiveEndingWithoutEndHeaderIsQuiet) {
  Archive a;
  ASSERT_TRUE(open(a, put(Builder().start().file("a.txt", "abc").bytes)));
  ASSERT_NE(a.readHeader(), 0u);
  a.seekToNext();
  // The file ends exactly between two blocks, which counts as a normal end, unlike the truncated
  // case above, where it ends inside the data.
  EXPECT_EQ(a.readHeader(), 0u);
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorReporter().exitCode(), 0);
}

TEST_F(HeaderReaderTest, UnknownBlockWithDataSizeIsSkipped) {
  Bytes body;
  // The size field that 0x8000 announces. The 7 bytes of common header and these 4 make the 11
  // below, and the 100 bytes of data follow.
  put32(body, 100);
  Builder b;
  b.start().raw(header(0x80, 0x8000, body)).raw(Bytes(100, 0xAB)).file("a.txt", "abc").end();
  Archive a;
  ASSERT_TRUE(open(a, put(b.bytes)));
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(a.curHeaderType, 0x80);
  EXPECT_EQ(a.nextBlockPos, a.curBlockPos + 11 + 100);
  a.seekToNext();
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_STREQ(a.fileHeader.fileName, "a.txt");
}

TEST_F(HeaderReaderTest, NameAndSizeRules) {
  Entry unknownSize;
  unknownSize.name = "dir/sub:x.txt";
  // Without high size fields this value stands for an unknown size, which the reader turns into a
  // huge number instead of 4294967295.
  unknownSize.unpSize = 0xFFFFFFFFu;
  Entry longName;
  longName.nameField = Bytes(5000, 'n');
  Entry oldDir;
  oldDir.name = "old";
  oldDir.unpVer = 15;
  oldDir.attr = 0x10;
  Entry unixHost;
  unixHost.name = "u";
  unixHost.hostOs = 6;
  // The Unix mode 0100644, a regular file; the reader replaces it with the plain 0x20.
  unixHost.attr = 0x81A4;

  Archive a;
  Builder b;
  b.start().file(unknownSize).file(longName).file(oldDir).file(unixHost).end();
  ASSERT_TRUE(open(a, put(b.bytes)));

  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_STREQ(a.fileHeader.fileName, "dir\\sub_x.txt");
  EXPECT_EQ(a.fileHeader.fullUnpSize, int64_t(0x7FFFFFFF) << 32);
  a.seekToNext();

  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(std::strlen(a.fileHeader.fileName), 1023u);
  EXPECT_FALSE(a.brokenHeader);  // the skipped rest keeps the CRC and the fields in step
  a.seekToNext();

  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_TRUE(a.fileHeader.isDirectory());
  a.seekToNext();

  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(a.fileHeader.fileAttr, 0x20u);
}

TEST_F(HeaderReaderTest, ExtendedTimes) {
  Entry e;
  e.name = "t";
  e.flags = 0x8000 | 0x1000;
  // 2024-01-01 00:00:00 in DOS form, whose seconds go in steps of two; that is why an odd second
  // needs the extra bit.
  e.dosTime = 0x58210000;
  // mtime: present + extra second, no remainder; ctime: present, one remainder byte.
  uint16_t word = 0xC000 | 0x0900;
  // The word comes low byte first. Its top digit C is for mtime, whose base time is in the header
  // already; the 9 is for ctime, so four bytes of DOS time and one remainder byte follow. That
  // byte lands at the top of 24 bits: 0x07 gives 0x070000.
  e.tail = {uint8_t(word), uint8_t(word >> 8), 0x00, 0x00, 0x21, 0x58, 0x07};
  Archive a;
  ASSERT_TRUE(open(a, put(Builder().start().file(e).end().bytes)));
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_FALSE(a.brokenHeader);
  EXPECT_EQ(a.fileHeader.mtime.second, 1);
  EXPECT_EQ(a.fileHeader.mtime.remainder, 0);
  EXPECT_EQ(a.fileHeader.ctime.year, 2024);
  EXPECT_EQ(a.fileHeader.ctime.remainder, 0x07 << 16);
  EXPECT_FALSE(a.fileHeader.atime.isSet());
}

TEST_F(HeaderReaderTest, SubBlockDataField) {
  Builder b;
  b.start().sub("STM", "payload", 0, Bytes{':', 0, 's', 0}).sub("ACL", "").end();
  Archive a;
  ASSERT_TRUE(open(a, put(b.bytes)));
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(a.subHeader.subData.count(), 4u);
  EXPECT_EQ(a.subHeader.subData[2], 's');
  a.seekToNext();
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(a.subHeader.subData.count(), 0u);  // headSize = 32 + nameSize: no data field
}

TEST_F(HeaderReaderTest, SearchSubBlockStopsAtTheEnd) {
  Builder b;
  b.start().sub("ACL", "x").sub("CMT", "c").end().sub("CMT", "after the end");
  std::string path = put(b.bytes);
  Archive a;
  ASSERT_TRUE(open(a, path));
  EXPECT_NE(a.searchSubBlock("CMT"), 0u);
  // Steps off the block just found; the next search then meets the end header and stops, though
  // another CMT lies behind it.
  a.seekToNext();
  EXPECT_EQ(a.searchSubBlock("CMT"), 0u);
  // A new archive starts at the front again, so the 0 is due to the lower case and not to the
  // position.
  Archive c;
  ASSERT_TRUE(open(c, path));
  EXPECT_EQ(c.searchSubBlock("cmt"), 0u);  // names compare exactly
}

}  // namespace
