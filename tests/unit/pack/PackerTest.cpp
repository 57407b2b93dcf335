// The whole packer run on real files, read back through the archive reader: the setup-package
// layout, volume sets, and failed runs that leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "archive/Archive.h"
#include "archive/BlockFormat.h"
#include "crypto/Crc32.h"
#include "pack/HeaderBuilder.h"
#include "pack/Packer.h"
#include "platform/ErrorReporter.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class PackerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vokpack-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "in" / "sub");
    write("in/a.txt", Bytes(5000, 'a'));
    write("in/sub/b.bin", noise(30000));
    errorReporter().resetErrors();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& rel) const { return (dir / rel).string(); }
  void write(const std::string& rel, const Bytes& b) const {
    std::ofstream(dir / rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes read(const std::string& rel) const {
    std::ifstream f(dir / rel, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  static Bytes noise(size_t n) {
    std::mt19937 rng(3);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
  }
  PackOptions options(const std::string& archive) const {
    PackOptions o;
    o.archiveName = path(archive);
    o.inputs = {path("in")};
    return o;
  }
  // The names of the file headers of one archive file, in order, with their flags.
  struct Entry {
    std::string name;
    uint16_t flags;
    uint32_t fileCrc;
  };
  static std::vector<Entry> entries(Archive& a) {
    std::vector<Entry> out;
    while (a.readHeader() > 0) {
      if (a.curHeaderType == FileHeadType) out.push_back({a.fileHeader.fileName, a.fileHeader.flags, a.fileHeader.fileCrc});
      if (a.curHeaderType == EndArcHeadType) break;
      a.seekToNext();
    }
    return out;
  }

  fs::path dir;
  ScriptedUserInterface ui;
};

TEST_F(PackerRun, SetupPackageHasTheModuleInFrontAndTheMarkerRightBehindIt) {
  Bytes module = noise(70000);
  write("module.exe", module);
  write("script.txt", Bytes{'S', 'i', 'l', 'e', 'n', 't', '=', '1'});
  PackOptions o = options("setup.exe");
  o.sfxModule = path("module.exe");
  o.commentFile = path("script.txt");
  ASSERT_EQ(runPack(o), 0);
  const Bytes out = read("setup.exe");
  ASSERT_GT(out.size(), module.size() + 7);
  EXPECT_TRUE(std::equal(module.begin(), module.end(), out.begin()));
  EXPECT_TRUE(std::equal(ArchiveMarker, ArchiveMarker + MarkerSize, out.begin() + static_cast<std::ptrdiff_t>(module.size())));

  Archive a;
  ASSERT_TRUE(a.open(path("setup.exe").c_str(), nullptr));
  ASSERT_TRUE(a.identify(false));
  EXPECT_EQ(a.markerOffset, static_cast<int64_t>(module.size()));
  EXPECT_TRUE(a.hasComment);
  const std::vector<Entry> e = entries(a);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "in");
  EXPECT_EQ(e[1].name, "in\\a.txt");
  EXPECT_EQ(e[3].name, "in\\sub\\b.bin");
  EXPECT_FALSE(a.brokenHeader);
}

TEST_F(PackerRun, ModulesTheSelfExtractorCouldNotSearchAreRefused) {
  Bytes withMarker = noise(1000);
  std::copy(ArchiveMarker, ArchiveMarker + MarkerSize, withMarker.begin() + 500);
  write("marked.exe", withMarker);
  write("huge.exe", noise(0x80000));
  for (const char* module : {"marked.exe", "huge.exe"}) {
    SCOPED_TRACE(module);
    PackOptions o = options("setup.exe");
    o.sfxModule = path(module);
    EXPECT_NE(runPack(o), 0);
    EXPECT_FALSE(fs::exists(dir / "setup.exe"));
    EXPECT_FALSE(fs::exists(dir / "setup.exe.tmp~"));
  }
}

TEST_F(PackerRun, AFailedRunKeepsTheOldArchiveAndLeavesNoTemporaryFile) {
  write("old.vok", Bytes{1, 2, 3});
  PackOptions o = options("old.vok");
  o.inputs.push_back(path("missing.txt"));
  EXPECT_EQ(runPack(o), OpenError);
  EXPECT_EQ(read("old.vok"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir / "old.vok.tmp~"));
}

TEST_F(PackerRun, UnreadableFilesAreLeftOutWithAWarning) {
  fs::create_symlink("nowhere", dir / "in" / "broken");
  fs::create_symlink("sub", dir / "in" / "folder-link");
  ASSERT_EQ(runPack(options("w.vok")), Warning);
  Archive a;
  ASSERT_TRUE(a.open(path("w.vok").c_str(), nullptr));
  ASSERT_TRUE(a.identify(false));
  std::vector<std::string> names;
  for (const Entry& e : entries(a)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"in", "in\\a.txt", "in\\sub", "in\\sub\\b.bin"}));
  EXPECT_TRUE(ui.hasLine("broken"));
}

TEST_F(PackerRun, VolumesSplitAnEntryWithPartCrcsAndCountTheirNames) {
  PackOptions o = options("set.vok");
  o.store = true;
  o.volumeSize = 12000;
  ASSERT_EQ(runPack(o), 0);
  const char* names[] = {"set.vok", "set.v00", "set.v01"};
  std::vector<Entry> all;
  for (const char* n : names) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(fs::exists(dir / n));
    EXPECT_LE(fs::file_size(dir / n), 12000u);
    Archive a;
    ASSERT_TRUE(a.open(path(n).c_str(), nullptr));
    ASSERT_TRUE(a.identify(false));
    EXPECT_TRUE(a.volume);
    for (const Entry& e : entries(a)) all.push_back(e);
    EXPECT_FALSE(a.brokenHeader);
  }
  EXPECT_FALSE(fs::exists(dir / "set.v02"));
  // b.bin (30000 bytes) runs through all three volumes; each part but the last carries the CRC
  // of its own bytes.
  std::vector<Entry> parts;
  for (const Entry& e : all)
    if (e.name == "in\\sub\\b.bin") parts.push_back(e);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].flags & (FileContinuedFromPrevious | FileContinuesInNext), FileContinuesInNext);
  EXPECT_EQ(parts[1].flags & (FileContinuedFromPrevious | FileContinuesInNext), FileContinuedFromPrevious | FileContinuesInNext);
  EXPECT_EQ(parts[2].flags & (FileContinuedFromPrevious | FileContinuesInNext), FileContinuedFromPrevious);
  EXPECT_EQ(parts[2].fileCrc, crcChecksum(read("in/sub/b.bin").data(), 30000));
  EXPECT_NE(parts[0].fileCrc, parts[2].fileCrc);
}

}  // namespace
