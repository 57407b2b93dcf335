// The whole packer run on real files, read back through the archive reader: the setup-package
// layout, volume sets, and failed runs that leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "archive/Archive.h"
#include "archive/BlockFormat.h"
#include "crypto/Crc32.h"
#include "extract/SubBlockData.h"
#include "pack/HeaderBuilder.h"
#include "pack/Packer.h"
#include "platform/ErrorReporter.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test its own directory with a small input tree under "in", and helpers to write
// files, pack them and list what the archive holds. Modules, scripts and archives are written
// beside "in", not inside it, so they do not become input themselves.
class PackerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vokpack-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a directory of the same name, and its files would
    // upset the checks on what exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "in" / "sub");
    write("in/a.txt", Bytes(5000, 'a'));
    write("in/sub/b.bin", noise(30000));
    // The reporter is shared by all runs in the process, so errors from a test that fails on
    // purpose must not count in the next one.
    errorReporter().resetErrors();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& rel) const { return (dir / rel).string(); }
  // Replaces an existing file but does not create folders, so the parent must exist. The stream is
  // a temporary that closes at the end of the statement, and the data is therefore on disk before
  // runPack opens the file.
  void write(const std::string& rel, const Bytes& b) const {
    std::ofstream(dir / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A file that cannot be opened reads as empty, so a missing output shows up as a size or content
  // mismatch.
  Bytes read(const std::string& rel) const {
    std::ifstream f(dir / rel, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // The seed is fixed, so every call gives the same sequence and a shorter result is a prefix of a
  // longer one. The bytes hardly compress, which keeps packed sizes predictable.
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
  // Walks the headers from the current position, so identify must have succeeded first. Comment
  // blocks are passed over because only file headers are kept, and the walk stops at the end
  // header before trying to seek beyond it.
  static std::vector<Entry> entries(Archive& a) {
    std::vector<Entry> out;
    while (a.readHeader() > 0) {
      if (a.curHeaderType == FileHeadType)
        out.push_back({a.fileHeader.fileName, a.fileHeader.flags, a.fileHeader.fileCrc});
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
  // The comparisons below read module.size() + MarkerSize bytes of the output, so a shorter file
  // has to stop the test here.
  ASSERT_GT(out.size(), module.size() + 7);
  EXPECT_TRUE(std::equal(module.begin(), module.end(), out.begin()));
  EXPECT_TRUE(std::equal(ArchiveMarker, ArchiveMarker + MarkerSize,
                         out.begin() + static_cast<std::ptrdiff_t>(module.size())));

  Archive a;
  ASSERT_TRUE(a.open(path("setup.exe").c_str(), nullptr));
  ASSERT_TRUE(a.identify(false));
  EXPECT_EQ(a.markerOffset, static_cast<int64_t>(module.size()));
  EXPECT_TRUE(a.hasComment);
  const std::vector<Entry> e = entries(a);
  // The four are the folder "in", a.txt, the folder "sub" and b.bin; the comment is not among
  // them.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "in");
  EXPECT_EQ(e[1].name, "in\\a.txt");
  EXPECT_EQ(e[3].name, "in\\sub\\b.bin");
  // Means something only after entries() has read the headers to the end.
  EXPECT_FALSE(a.brokenHeader);
}

// The script is read back as the module reads it (UTF-8 is the code page here): Unicode
// scripts in any of their forms come out the same, code-page text and ASCII as they were; a
// long licence inside the script is compressed.
TEST_F(PackerRun, ScriptsAreStoredAsUnicodeTextWhenTheyAreAndCompressed) {
  const std::string title = "Title=\xe4\xb8\xad\xe6\x96\x87\xe5\xae\x89\xe8\xa3\x85\r\n";  // UTF-8
  const Bytes gbkTitle = {'T', 'i', 't', 'l', 'e', '=', 0xD6, 0xD0, 0xCE, 0xC4, '\r', '\n'};
  Bytes utf16 = {0xFF, 0xFE};
  for (char c : std::string("Title=")) utf16.insert(utf16.end(), {uint8_t(c), 0});
  // The same four characters as in title, low byte first: 2D 4E is U+4E2D, which title spells E4
  // B8 AD. All three Unicode forms can therefore expect the same UTF-8 bytes.
  utf16.insert(utf16.end(), {0x2D, 0x4E, 0x87, 0x65, 0x89, 0x5B, 0xC5, 0x88, '\r', 0, '\n', 0});
  Bytes bom = {0xEF, 0xBB, 0xBF};
  bom.insert(bom.end(), title.begin(), title.end());
  const std::string ascii = "Title=Setup\r\nSilent=1\r\n";
  Bytes asciiBom = {0xEF, 0xBB, 0xBF};
  asciiBom.insert(asciiBom.end(), ascii.begin(), ascii.end());
  // E4 announces a three-byte character, but a carriage return stands where the third byte should
  // be. The text must come back byte for byte and without the Unicode flag.
  const Bytes broken = {'T', '=', 0xE4, 0xB8, '\r', '\n'};  // a cut UTF-8 sequence: not UTF-8
  struct Case {
    const char* what;
    Bytes file;
    Bytes expected;
    bool unicode;
  } cases[] = {
      {"UTF-8", Bytes(title.begin(), title.end()), Bytes(title.begin(), title.end()), true},
      {"UTF-8 with mark", bom, Bytes(title.begin(), title.end()), true},
      {"UTF-16LE", utf16, Bytes(title.begin(), title.end()), true},
      {"code page", gbkTitle, gbkTitle, false},
      {"ASCII", Bytes(ascii.begin(), ascii.end()), Bytes(ascii.begin(), ascii.end()), false},
      {"ASCII with mark", asciiBom, Bytes(ascii.begin(), ascii.end()), false},
      {"broken UTF-8", broken, broken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("script.txt", c.file);
    PackOptions o = options("s.vok");
    o.commentFile = path("script.txt");
    ASSERT_EQ(runPack(o), 0);
    Archive a;
    ASSERT_TRUE(a.open(path("s.vok").c_str(), nullptr));
    ASSERT_TRUE(a.identify(false));
    GrowArray<char> text;
    ASSERT_TRUE(readComment(a, text));
    EXPECT_EQ(Bytes(text.data(), text.data() + text.count()), c.expected);
    // readComment leaves the header of the comment block in subHeader, so the flag is checked
    // after the call. A mark alone does not set it: ASCII with a mark loses the mark and stays
    // unflagged.
    EXPECT_EQ((a.subHeader.fileAttr & SubDataIsUtf16) != 0, c.unicode);
  }

  std::string licence = title + "License\r\n{\r\n";
  // Only the number changes from line to line, and it repeats after 50 lines, so the text
  // compresses well. The loop ends once the licence has at least 36000 bytes.
  for (int i = 0; licence.size() < 36000; i++)
    licence += "\xe8\xae\xb8\xe5\x8f\xaf " + std::to_string(i % 50) +
               " permission is granted, provided that\r\n";
  licence += "}\r\n";
  write("script.txt", Bytes(licence.begin(), licence.end()));
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "stored" : "compressed");
    PackOptions o = options("l.vok");
    o.commentFile = path("script.txt");
    o.store = store;
    ASSERT_EQ(runPack(o), 0);
    Archive a;
    ASSERT_TRUE(a.open(path("l.vok").c_str(), nullptr));
    ASSERT_TRUE(a.identify(false));
    GrowArray<char> text;
    ASSERT_TRUE(readComment(a, text));
    EXPECT_EQ(std::string(text.data(), text.count()), licence);
    // Stored data has equal packed and unpacked sizes. The compressed block has to stay below a
    // quarter of the licence's UTF-8 length, roughly 9000 bytes.
    if (store)
      EXPECT_EQ(a.subHeader.packSize, a.subHeader.unpSize);
    else
      EXPECT_LT(a.subHeader.packSize, licence.size() / 4);
  }
}

// A translation block goes right behind the module, before the archive; a module that carries
// one already, or none given at all, is refused (the module reads only the first block).
TEST_F(PackerRun, TranslationGoesBetweenModuleAndArchive) {
  const Bytes module = noise(20000);
  write("module.exe", module);
  // The closing zero is added as a character of its own because a literal's terminator is not
  // copied into a std::string. It counts in block.size(), and so in the marker offset expected
  // below.
  const std::string block = std::string("***messages**\r\n0badf00d=\"Install\"\r\n") + '\0';
  PackOptions o = options("setup.exe");
  o.sfxModule = path("module.exe");
  o.messageBlock = block;
  ASSERT_EQ(runPack(o), 0);
  const Bytes out = read("setup.exe");
  EXPECT_TRUE(std::equal(block.begin(), block.end(),
                         out.begin() + static_cast<std::ptrdiff_t>(module.size())));
  Archive a;
  ASSERT_TRUE(a.open(path("setup.exe").c_str(), nullptr));
  ASSERT_TRUE(a.identify(false));
  EXPECT_EQ(a.markerOffset, static_cast<int64_t>(module.size() + block.size()));

  Bytes translated = module;
  translated.insert(translated.end(), block.begin(), block.end());
  write("translated.exe", translated);
  // The first name is a module that already ends in a block; the empty one leaves sfxModule unset,
  // so the block would have no module to follow.
  for (const char* module : {"translated.exe", ""}) {
    SCOPED_TRACE(module);
    PackOptions refused = options("again.exe");
    if (*module) refused.sfxModule = path(module);
    refused.messageBlock = block;
    EXPECT_NE(runPack(refused), 0);
    EXPECT_FALSE(fs::exists(dir / "again.exe"));
  }
}

// In the first module a marker at offset 500 would be met before the real archive's; the second
// has 0x80000 = 524288 bytes. Both must be refused with neither the target nor its ".tmp~" file
// left behind.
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
  // The missing file comes after a valid folder, so the list is bad only in part, and still the
  // run has to fail as a whole and leave the three old bytes as they were.
  o.inputs.push_back(path("missing.txt"));
  EXPECT_EQ(runPack(o), OpenError);
  EXPECT_EQ(read("old.vok"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir / "old.vok.tmp~"));
}

// One link points nowhere and the other to a folder that is packed anyway. Neither may appear in
// the archive, and the result is Warning, not a failure: the archive is still written and can be
// read.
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

// Storing keeps the sizes known: 5000 + 30000 bytes plus headers fit in three volumes of 12000.
// With a.txt in the first volume, under 7000 bytes are left there for b.bin; the second takes less
// than 12000, and the third the remaining 11000 or more.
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
    // A split file has a header in each volume it touches, so b.bin is collected once per part, in
    // volume order.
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
  EXPECT_EQ(parts[0].flags & (FileContinuedFromPrevious | FileContinuesInNext),
            FileContinuesInNext);
  EXPECT_EQ(parts[1].flags & (FileContinuedFromPrevious | FileContinuesInNext),
            FileContinuedFromPrevious | FileContinuesInNext);
  EXPECT_EQ(parts[2].flags & (FileContinuedFromPrevious | FileContinuesInNext),
            FileContinuedFromPrevious);
  // The last part carries the CRC of the whole 30000-byte file, not of its own bytes.
  EXPECT_EQ(parts[2].fileCrc, crcChecksum(read("in/sub/b.bin").data(), 30000));
  EXPECT_NE(parts[0].fileCrc, parts[2].fileCrc);
}

TEST_F(PackerRun, AutomaticMethodOfASolidRunIsNeverFarBehindTheBetterOne) {
  // A text file first, then the run's real bulk: the start alone would choose wrongly.
  Bytes text;
  std::mt19937 rng(9);
  const char* words[] = {"install ", "the ",    "program ", "files ",
                         "into ",    "folder ", "setup ",   "\n"};
  while (text.size() < 400000) {
    const char* w = words[rng() % 8];
    text.insert(text.end(), w, w + std::strlen(w));
  }
  // Every seventh byte is set to zero, so a single copy shrinks only a little; the large gain
  // comes from finding the repeated copies in the solid run.
  Bytes program = noise(200000);
  for (size_t i = 0; i < program.size(); i += 7) program[i] = 0;  // compressible, not text
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, Bytes>> files;
  };
  const Case cases[] = {
      // The same program three times: a solid LZ run finds the copies, PPM does not.
      {"programs",
       {{"a-readme.txt", Bytes(text.begin(), text.begin() + 6000)},
        {"b.exe", program},
        {"c.exe", program},
        {"d.exe", program}}},
      {"texts", {{"a.exe", Bytes(program.begin(), program.begin() + 6000)}, {"b.txt", text}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the fixture's own files and those of the case before, so that just the listed files
    // make up the solid run.
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    for (const auto& f : c.files) write("in/" + f.first, f.second);
    uintmax_t sizes[3];
    const PackMethod methods[] = {PackMethod::Lz, PackMethod::Ppm, PackMethod::Auto};
    for (int m = 0; m < 3; ++m) {
      PackOptions o = options("solid" + std::to_string(m) + ".vok");
      o.solid = true;
      o.method.method = methods[m];
      ASSERT_EQ(runPack(o), 0);
      sizes[m] = fs::file_size(dir / ("solid" + std::to_string(m) + ".vok"));
    }
    // Allows the automatic choice one percent over the smaller of the two fixed methods, in whole
    // numbers: if the better archive has 500000 bytes, up to 505000 pass.
    EXPECT_LE(sizes[2] * 100, std::min(sizes[0], sizes[1]) * 101)
        << "lz " << sizes[0] << " ppm " << sizes[1];
  }
}

}  // namespace
