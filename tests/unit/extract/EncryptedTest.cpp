// Encrypted file data: the password from the options or the prompt, and the wrong or missing
// password.
#include <gtest/gtest.h>

#include "ExtractFixture.h"

using namespace testarchive;

namespace {

// Extracts a two-file archive whose entries share one password, and checks the output files, the
// recorded prompts and the exit code. The base SetUp must run first, because it creates the work
// folder that the archive is written to. Each test then supplies the password through the options
// or ui.passwords, or leaves it out.
class EncryptedTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    Builder b;
    b.start()
        .file(encryptedEntry("one.txt", "first secret", "pw"))
        .file(encryptedEntry("two.txt", "second secret", "pw"))
        .end();
    path = archive(b);
  }
  std::string path;
};

TEST_F(EncryptedTest, PasswordFromTheOptions) {
  EXPECT_EQ(
      extract(path,
              [](ExtractOptions& o) { copyTerminated(o.password.data(), "pw", PasswordCapacity); }),
      0);
  EXPECT_EQ(out("one.txt"), "first secret");
  EXPECT_EQ(out("two.txt"), "second secret");
  EXPECT_TRUE(ui.prompts.empty());
}

TEST_F(EncryptedTest, PromptedOnceForAllFiles) {
  ui.passwords = {"pw"};
  EXPECT_EQ(extract(path), 0);
  // One prompt serves both entries: the answer given for one.txt is kept and also decrypts
  // two.txt.
  ASSERT_EQ(ui.prompts.size(), 1u);
  EXPECT_EQ(ui.prompts[0].purpose, 1);
  EXPECT_EQ(ui.prompts[0].name, "one.txt");
  EXPECT_EQ(out("two.txt"), "second secret");
}

TEST_F(EncryptedTest, WrongPasswordDeletesTheOutput) {
  ui.passwords = {"wrong"};
  EXPECT_EQ(extract(path), 3);
  EXPECT_TRUE(ui.hasErrorLine("加密文件 one.txt CRC 失败(密码错误?)"));
  EXPECT_FALSE(outExists("one.txt"));
  EXPECT_FALSE(outExists("two.txt"));
}

TEST_F(EncryptedTest, NoPasswordEndsTheArchive) {
  EXPECT_EQ(extract(path), 1);  // nothing was written
  EXPECT_TRUE(ui.hasErrorLine("one.txt 的密码错误"));
  EXPECT_FALSE(outExists("one.txt"));
  // The unanswered prompt for one.txt stops the run, so two.txt never causes a second one.
  EXPECT_EQ(ui.prompts.size(), 1u);
}

}  // namespace
