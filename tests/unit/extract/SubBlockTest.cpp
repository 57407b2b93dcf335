// The archive comment and sub-block data: stored and UTF-16 comments, and the damaged or
// unsupported ones that give no comment.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "archive/Archive.h"
#include "extract/SubBlockData.h"
#include "platform/ErrorReporter.h"

using namespace testarchive;

namespace {

class CommentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    dir = freshDir("cmt");
  }
  void TearDown() override { removeTree(dir); }
  // readComment's result, or "<none>".
  std::string commentOf(const Builder& b) {
    std::string path = b.write(dir + "/c.vok");
    Archive a;
    if (!a.openForComment(path.c_str(), nullptr)) return "<not an archive>";
    GrowArray<char> text;
    if (!readComment(a, text)) return "<none>";
    return std::string(text.data(), text.count());
  }
  ScriptedUserInterface ui;
  std::string dir;
};

TEST_F(CommentTest, StoredCommentAsIs) {
  std::string script(100, ';');
  script.replace(0, 12, "Path=C:\\Prog");
  Builder b;
  b.start().sub("CMT", script).file("a.txt", "abc").end();
  EXPECT_EQ(commentOf(b), script);
  EXPECT_EQ(errorReporter().exitCode(), 0);
}

TEST_F(CommentTest, Utf16CommentBecomesAnsi) {
  std::string utf16;
  for (char16_t c : std::u16string(u"Title=\u5B89\u88C5")) {
    utf16.push_back(char(c & 0xFF));
    utf16.push_back(char(c >> 8));
  }
  Builder b;
  b.start().sub("CMT", utf16, 0x1).end();
  // The ANSI code page of POSIX builds is UTF-8.
  EXPECT_EQ(commentOf(b), "Title=\xE5\xAE\x89\xE8\xA3\x85");
}

TEST_F(CommentTest, CommentFollowsOtherSubBlocks) {
  Builder b;
  b.start().sub("ACL", "acl").sub("CMT", "second").end();
  EXPECT_EQ(commentOf(b), "second");
}

TEST_F(CommentTest, NoComment) {
  struct Case {
    const char* what;
    Builder archive;
    int code;
  };
  Builder wrongCrc;
  wrongCrc.start().sub("CMT", "text", 0, {}, 29, 0x1234).end();
  Builder newerVersion;
  newerVersion.start().sub("CMT", "text", 0, {}, 37).end();
  Builder embedded;
  embedded.marker().mainHeader(0x0002).end();
  Builder noneAtAll;
  noneAtAll.start().file("a", "b").sub("CMT", "after a file").end();
  Case cases[] = {{"wrong data CRC", wrongCrc, 3},
                  {"unpack version 37", newerVersion, 0},
                  {"embedded old comment", embedded, 0},
                  {"only after the files", noneAtAll, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    EXPECT_EQ(commentOf(c.archive), "<none>");
    EXPECT_EQ(errorReporter().exitCode(), c.code);
  }
}

// A size the data cannot fill must not hand out the rest of the buffer as text, and a huge
// one must not be allocated at all.
TEST_F(CommentTest, ClaimedSizeBeyondTheData) {
  Entry e;
  e.name = "CMT";
  e.data = "short";
  e.unpSize = 64;
  e.fileCrc = crc32Of("short");
  Builder b;
  b.start().raw(header(0x7A, 0x8000, fileHeaderBody(e))).raw(e.data).end();
  EXPECT_EQ(commentOf(b), "<none>");

  e.unpSize = 0xFFFFFF00;
  Builder huge;
  huge.start().raw(header(0x7A, 0x8000, fileHeaderBody(e))).raw(e.data).end();
  EXPECT_EQ(commentOf(huge), "<none>");
  EXPECT_EQ(errorReporter().exitCode(), 3);
}

// A wrong header password closes the archive during the identification; the comment read must
// then give up quietly instead of positioning a closed file.
TEST_F(CommentTest, WrongHeaderPasswordGivesNoComment) {
  ui.passwords = {"wrong"};
  Builder b;
  b.marker().mainHeader(0x0080, false, 36).raw(Bytes(40, 0x11));
  EXPECT_EQ(commentOf(b), "<not an archive>");
  EXPECT_TRUE(ui.hasErrorLine("CRC 失败(密码错误?)"));
  EXPECT_EQ(errorReporter().exitCode(), 3);
}

TEST_F(CommentTest, NotAnArchiveIsSaid) {
  Builder junk;
  junk.raw(std::string(300, 'j'));
  EXPECT_EQ(commentOf(junk), "<not an archive>");
  EXPECT_TRUE(ui.hasErrorLine("压缩文件格式未知或已经损坏"));
}

}  // namespace
