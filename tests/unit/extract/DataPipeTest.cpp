// The data pipe between the archive and the output: read limits, test mode, memory targets and
// decryption in whole blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "archive/Archive.h"
#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "crypto/PasswordKey.h"
#include "extract/DataPipe.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"

using namespace testarchive;

namespace {

// Drives DataPipe without the extraction loop. Reading tests store bytes in a small archive and
// pull them back through readPacked, while writing tests push bytes into a file or memory target
// and check the counters and CRC. For reading, openWith leaves the archive at the first packed
// byte, and the test then attaches it with setFiles and sets packedSizeToRead before the first
// read. The error reporter outlives each test, so SetUp resets it.
class DataPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    dir = freshDir("pipe");
  }
  void TearDown() override { removeTree(dir); }
  // Opens an archive with one stored entry of these packed bytes, positioned at its data.
  void openWith(const std::string& data, Archive& a) {
    Builder b;
    b.start().file("f", data).end();
    std::string path = b.write(dir + "/p.vok");
    ASSERT_TRUE(a.open(path.c_str(), nullptr));
    ASSERT_TRUE(a.identify(true));
    ASSERT_NE(a.readHeader(), 0u);
    // nextBlockPos lies just past the packed data, so stepping back by fullPackSize lands on its
    // first byte.
    a.seek(a.nextBlockPos - a.fileHeader.fullPackSize, SeekBegin);
  }
  ScriptedUserInterface ui;
  std::string dir;
};

TEST_F(DataPipeTest, ReadingStopsAtThePackedSize) {
  Archive a;
  openWith(std::string(100, 'd'), a);
  DataPipe pipe;
  pipe.setFiles(&a, nullptr);
  pipe.packedSizeToRead = a.fileHeader.fullPackSize;
  std::vector<uint8_t> buffer(32768);
  // The 32768 requested are capped at the 100 bytes of packedSizeToRead; the second call has none
  // left and returns 0.
  EXPECT_EQ(pipe.readPacked(buffer.data(), 32768), 100);
  EXPECT_EQ(pipe.readPacked(buffer.data(), 32768), 0);
  EXPECT_EQ(pipe.packedRead, 100);
  ASSERT_FALSE(ui.progress.empty());
  // The reported position starts from curBlockPos, not from zero.
  EXPECT_EQ(ui.progress.back().done, a.curBlockPos + 100);
}

TEST_F(DataPipeTest, ClosedSourceFails) {
  Archive a;
  openWith("abc", a);
  a.close();
  DataPipe pipe;
  pipe.setFiles(&a, nullptr);
  pipe.packedSizeToRead = 3;
  uint8_t buffer[16];
  // A failed read gives -1, which keeps it distinct from the 0 of exhausted input.
  EXPECT_EQ(pipe.readPacked(buffer, 16), -1);
}

TEST_F(DataPipeTest, TestModeWritesNothingButCounts) {
  DiskFile out;
  std::string path = dir + "/out.bin";
  ASSERT_TRUE(out.create(path.c_str(), nullptr, true));
  DataPipe pipe;
  pipe.setFiles(nullptr, &out);
  pipe.testMode = true;
  pipe.writeUnpacked(reinterpret_cast<const uint8_t*>("hello"), 5);
  EXPECT_EQ(pipe.curUnpWrite, 5);
  // unpFileCrc holds the running value before the final inversion, hence the complement.
  EXPECT_EQ(~pipe.unpFileCrc, crcChecksum("hello", 5));
  EXPECT_EQ(out.length(), 0);

  pipe.skipUnpCrc = true;
  pipe.writeUnpacked(reinterpret_cast<const uint8_t*>("more"), 4);
  // skipUnpCrc freezes the CRC but not the count: 5 + 4 = 9.
  EXPECT_EQ(pipe.curUnpWrite, 9);
  EXPECT_EQ(~pipe.unpFileCrc, crcChecksum("hello", 5));
  out.close();
}

TEST_F(DataPipeTest, MemoryTargetDropsWhatDoesNotFit) {
  uint8_t target[8] = {};
  DataPipe pipe;
  pipe.setToMemory(target, sizeof target);
  pipe.writeUnpacked(reinterpret_cast<const uint8_t*>("1234"), 4);
  pipe.writeUnpacked(reinterpret_cast<const uint8_t*>("567890"), 6);  // does not fit: dropped
  // The 6 bytes were refused whole, not cut to the 4 still free, so these 2 land at offset 4.
  pipe.writeUnpacked(reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(std::memcmp(target, "1234ab", 6), 0);
  // Dropped bytes still enter the count and the CRC: 4 + 6 + 2 = 12.
  EXPECT_EQ(pipe.curUnpWrite, 12);
  EXPECT_EQ(~pipe.unpFileCrc, crcChecksum("1234567890ab", 12));
}

TEST_F(DataPipeTest, DecryptsWholeBlocks) {
  uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t plain[48];
  for (int i = 0; i < 48; i++) plain[i] = uint8_t(i * 7);
  uint8_t cipherText[48];
  AesCipher encrypt;
  setPasswordKey(&encrypt, "pw", salt, false, false, true);
  encrypt.encryptCbc(plain, 48, cipherText);

  Archive a;
  openWith(std::string(reinterpret_cast<char*>(cipherText), 48), a);
  DataPipe pipe;
  pipe.setFiles(&a, nullptr);
  pipe.setDecryption(29, "pw", salt, false);
  pipe.packedSizeToRead = 48;
  std::vector<uint8_t> buffer(32768);
  ASSERT_EQ(pipe.readPacked(buffer.data(), 32768), 48);
  EXPECT_EQ(std::memcmp(buffer.data(), plain, 48), 0);

  // A 40-byte delivery still decrypts the 48 bytes of its last block.
  Archive b;
  openWith(std::string(reinterpret_cast<char*>(cipherText), 48), b);
  DataPipe pipe2;
  pipe2.setFiles(&b, nullptr);
  pipe2.setDecryption(29, "pw", salt, false);
  pipe2.packedSizeToRead = 40;
  std::vector<uint8_t> buffer2(64);
  // AES works on 16-byte blocks, so the third one spans bytes 32 to 47 while only 40 are read. Its
  // last 8 cipher bytes are placed by hand; without them bytes 32 to 47 would decrypt to garbage.
  std::memcpy(buffer2.data() + 40, cipherText + 40, 8);
  ASSERT_EQ(pipe2.readPacked(buffer2.data(), 48), 40);
  EXPECT_EQ(std::memcmp(buffer2.data(), plain, 48), 0);
}

TEST_F(DataPipeTest, NoPasswordMeansNoDecryption) {
  DataPipe pipe;
  pipe.setDecryption(29, "", nullptr, false);
  EXPECT_EQ(pipe.decryptVersion, 0);
  // Version 0 keeps decryption off even with a password.
  pipe.setDecryption(0, "pw", nullptr, false);
  EXPECT_EQ(pipe.decryptVersion, 0);
}

}  // namespace
