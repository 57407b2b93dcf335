// Archives whose headers are encrypted: the right password reads them, a wrong one is reported
// and closes the archive, and a refused prompt ends the run.
#include <gtest/gtest.h>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "archive/Archive.h"
#include "crypto/Aes.h"
#include "crypto/PasswordKey.h"
#include "platform/ErrorReporter.h"

using namespace testarchive;

namespace {

Bytes encryptedBlock(const Bytes& plainHeader, const char* password, uint8_t saltByte) {
  uint8_t salt[8];
  for (int i = 0; i < 8; i++) salt[i] = uint8_t(saltByte + i);
  AesCipher cipher;
  setPasswordKey(&cipher, password, salt, true, false, true);
  Bytes out(salt, salt + 8);
  Bytes padded(size_t(AesCipher::paddedSize(int64_t(plainHeader.size()))), 0);
  std::copy(plainHeader.begin(), plainHeader.end(), padded.begin());
  cipher.encryptCbc(padded.data(), int64_t(padded.size()), padded.data());
  out.insert(out.end(), padded.begin(), padded.end());
  return out;
}

Bytes encryptedArchive(const char* password) {
  Entry e;
  e.name = "secret.txt";
  e.data = "abc";
  Builder b;
  b.marker().mainHeader(0x0080, false, 36);
  // The main header with its encryption version is 14 bytes: still before the first
  // encrypted offset, so it stays plain.
  b.raw(encryptedBlock(header(0x74, e.flags, fileHeaderBody(e)), password, 1)).raw(e.data);
  b.raw(encryptedBlock(header(0x7B, 0, {}), password, 9));
  return b.bytes;
}

class EncryptedHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    Builder b;
    b.bytes = encryptedArchive("pass");
    dir = freshDir("enc");
    path = b.write(dir + "/t.vok");
  }
  void TearDown() override { removeTree(dir); }
  std::string dir;
  ScriptedUserInterface ui;
  std::string path;
};

TEST_F(EncryptedHeadersTest, RightPasswordReadsTheHeaders) {
  PasswordText password;
  copyTerminated(password.data(), "pass", PasswordCapacity);
  Archive a(&password);
  ASSERT_TRUE(a.open(path.c_str(), nullptr));
  ASSERT_TRUE(a.identify(true));
  EXPECT_TRUE(a.encryptedHeaders);
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_STREQ(a.fileHeader.fileName, "secret.txt");
  // salt + the header in whole blocks + the data
  EXPECT_EQ(a.nextBlockPos - a.curBlockPos, 8 + 48 + 3);
  a.seekToNext();
  ASSERT_EQ(a.readHeader(), 7u);
  EXPECT_EQ(a.curHeaderType, EndArcHeadType);
  EXPECT_EQ(a.nextBlockPos - a.curBlockPos, 8 + 16);  // a short header takes one block
  EXPECT_TRUE(ui.prompts.empty());
  EXPECT_EQ(errorReporter().exitCode(), 0);
}

TEST_F(EncryptedHeadersTest, PromptedPasswordIsKeptInTheHolder) {
  ui.passwords = {"pass"};
  PasswordText password;
  Archive a(&password);
  ASSERT_TRUE(a.open(path.c_str(), nullptr));
  ASSERT_TRUE(a.identify(true));
  ASSERT_EQ(ui.prompts.size(), 1u);
  EXPECT_EQ(ui.prompts[0].purpose, 2);
  EXPECT_STREQ(password.data(), "pass");
  ASSERT_NE(a.readHeader(), 0u);
  EXPECT_EQ(ui.prompts.size(), 1u);
}

TEST_F(EncryptedHeadersTest, WrongPasswordClosesTheArchive) {
  PasswordText password;
  copyTerminated(password.data(), "wrong", PasswordCapacity);
  Archive a(&password);
  ASSERT_TRUE(a.open(path.c_str(), nullptr));
  EXPECT_TRUE(a.identify(true));  // the failure shows in the comment scan, which closes it
  EXPECT_FALSE(a.isOpen());
  EXPECT_TRUE(ui.hasErrorLine("CRC 失败(密码错误?)"));
  EXPECT_EQ(errorReporter().exitCode(), 3);
  EXPECT_EQ(a.readHeader(), 0u);
}

// Cut at the end header (exactly before it, or inside its salt): the walk over the file header
// goes well, and then the cut is reported, never taken for the archive's end.
TEST_F(EncryptedHeadersTest, CutBeforeTheEndHeaderIsReported) {
  const size_t endBlockAt = encryptedArchive("pass").size() - (8 + 16);
  for (size_t keep : {size_t(0), size_t(3)}) {
    errorReporter().resetErrors();
    ui.lines.clear();
    Builder b;
    b.bytes = encryptedArchive("pass");
    b.bytes.resize(endBlockAt + keep);
    std::string cut = b.write(dir + "/cut.vok");
    PasswordText password;
    copyTerminated(password.data(), "pass", PasswordCapacity);
    Archive a(&password);
    ASSERT_TRUE(a.open(cut.c_str(), nullptr));
    ASSERT_TRUE(a.identify(true));
    ASSERT_NE(a.readHeader(), 0u);
    a.seekToNext();
    EXPECT_EQ(a.readHeader(), 0u);
    // A walk that ends there asks whether the headers simply ran out; a cut salt says so itself.
    EXPECT_EQ(a.reportMissingEnd(), keep == 0) << keep;
    EXPECT_TRUE(ui.hasErrorLine("不可预料的压缩文件末端")) << keep;
    EXPECT_EQ(errorReporter().exitCode(), 1) << keep;
  }
}

TEST_F(EncryptedHeadersTest, RefusedPromptEndsTheRun) {
  EXPECT_EXIT(
      {
        ScriptedUserInterface quiet;
        Archive a;
        if (a.open(path.c_str(), nullptr)) a.identify(true);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
