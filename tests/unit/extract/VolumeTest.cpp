// A file split over two volumes: extracted across the switch, and the missing-volume paths.
#include <gtest/gtest.h>

#include <cstdio>

#include "ExtractFixture.h"
#include "archive/Archive.h"
#include "crypto/Crc32.h"
#include "extract/DataPipe.h"

using namespace testarchive;

namespace {

class VolumeTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    const std::string whole = "0123456789ABCDEFGHIJ";
    Entry first;
    first.name = "split.txt";
    first.data = whole.substr(0, 10);
    first.unpSize = 20;
    first.flags |= 0x0002;                // continues in the next volume
    first.fileCrc = crc32Of(first.data);  // a part carries the CRC of its packed bytes
    Entry second = first;
    second.data = whole.substr(10);
    second.flags = 0x8000 | 0x0001;  // continued from the previous volume
    second.fileCrc = crc32Of(whole);
    Builder one;
    one.marker().mainHeader(0x0001).file(first).end(0x0001);
    Builder two;
    two.marker().mainHeader(0x0001).file(second).file("after.txt", "next").end();
    path = archive(one, "set.vok");
    secondPath = archive(two, "set.v00");
  }
  std::string path, secondPath;
};

TEST_F(VolumeTest, SplitFileIsJoined) {
  EXPECT_EQ(extract(path), 0) << ui.logText();
  EXPECT_EQ(out("split.txt"), "0123456789ABCDEFGHIJ");
  EXPECT_EQ(out("after.txt"), "next");
  EXPECT_TRUE(ui.hasLine("正在从 set.v00 中解压"));
  EXPECT_FALSE(ui.hasErrorLine("CRC"));
}

// One read across the switch: 10 bytes from the first volume, 6 from the second, one progress
// report, and the first part's packed CRC checks.
TEST_F(VolumeTest, OneReadSpansTheSwitch) {
  Archive a;
  ASSERT_TRUE(a.open(path.c_str(), nullptr) && a.identify(true));
  ASSERT_NE(a.readHeader(), 0u);
  a.seek(a.nextBlockPos - a.fileHeader.fullPackSize, SeekBegin);
  DataPipe pipe;
  pipe.setFiles(&a, nullptr);
  pipe.packedSizeToRead = a.fileHeader.fullPackSize;
  pipe.continuesInNext = true;
  uint8_t buffer[16];
  ASSERT_EQ(pipe.readPacked(buffer, 16), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), "0123456789ABCDEF");
  EXPECT_EQ(ui.progress.size(), 1u);
  EXPECT_FALSE(ui.hasErrorLine("包裹数据中的"));
  EXPECT_STREQ(a.fileHeader.fileName, "split.txt");
  EXPECT_TRUE(a.fileHeader.flags & 0x0001);
}

TEST_F(VolumeTest, DamagedFirstPartIsNamed) {
  // The first part's CRC field no longer matches its packed bytes.
  Builder one;
  Entry first;
  first.name = "split.txt";
  first.data = "0123456789";
  first.unpSize = 20;
  first.flags |= 0x0002;
  first.fileCrc = 0x1234;
  one.marker().mainHeader(0x0001).file(first).end(0x0001);
  archive(one, "set.vok");
  extract(path);
  EXPECT_TRUE(ui.hasErrorLine("包裹数据中的 split.txt CRC 失败。"));
}

// The entry that lost its continuation fails its check after the volume message: nothing of
// it stays, and the run does not end as if only a warning had occurred.
TEST_F(VolumeTest, MissingVolumeEndsTheArchive) {
  std::remove(secondPath.c_str());
  EXPECT_EQ(extract(path), 3);
  std::string log = ui.logText();
  size_t missing = log.find("必需的压缩卷不存在");
  size_t crc = log.find("split.txt CRC 失败");
  ASSERT_NE(missing, std::string::npos) << log;
  ASSERT_NE(crc, std::string::npos) << log;
  EXPECT_LT(missing, crc);
  EXPECT_FALSE(outExists("split.txt"));
  ASSERT_FALSE(ui.prompts.empty());
  EXPECT_EQ(ui.prompts.back().kind, "volume");
}

TEST_F(VolumeTest, TheUserNamesTheVolume) {
  std::string moved = work + "/elsewhere.bin";
  std::rename(secondPath.c_str(), moved.c_str());
  ui.nextVolumes = {moved};
  EXPECT_EQ(extract(path), 0) << ui.logText();
  EXPECT_EQ(out("split.txt"), "0123456789ABCDEFGHIJ");
}

TEST_F(VolumeTest, NextVolumeThatIsNoArchiveEndsTheRun) {
  FILE* f = std::fopen(secondPath.c_str(), "wb");
  std::fputs("not an archive at all", f);
  std::fclose(f);
  EXPECT_EXIT(extract(path), ::testing::ExitedWithCode(2), "");
}

}  // namespace
