// The extraction loop's per-entry decisions on stored fixtures: what is written, skipped,
// reported, and where the walk goes on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ExtractFixture.h"

using namespace testarchive;

namespace {

using ExtractTest = ExtractFixture;

// The entries of a folder, "." and ".." and other dot names left out.
int entryCount(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (dirent* e = ::readdir(folder)) count += e->d_name[0] != '.';
  ::closedir(folder);
  return count;
}

TEST_F(ExtractTest, MinimalArchive) {
  Builder b;
  b.bytes = minimalArchive();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_EQ(out("a.txt"), "abc");
  EXPECT_EQ(fileCount, 1u);
  EXPECT_TRUE(ui.hasLine("正在解压 a.txt"));
  struct stat st;
  ASSERT_EQ(::stat((dest + "/a.txt").c_str(), &st), 0);
  struct tm local = {};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_mon, 0);
  EXPECT_EQ(local.tm_mday, 1);
}

TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  const char* names[] = {"..\\..\\evil1.txt",       "/abs/evil2.txt",
                         "C:\\evil3.txt",           "\\\\server\\share\\evil4.txt",
                         "a\\..\\..\\evil5.txt",    "../../evil6.txt",
                         "..\\a\\..\\..\\evil7.txt"};
  Builder b;
  b.start();
  for (const char* n : names) b.file(n, "x");
  b.end();
  EXPECT_EQ(extract(archive(b)), 0);
  for (int i = 1; i <= 7; i++) {
    std::string leaf = "evil" + std::to_string(i) + ".txt";
    struct stat st;
    EXPECT_NE(::stat((work + "/" + leaf).c_str(), &st), 0) << leaf;
    EXPECT_NE(::stat(("/" + leaf).c_str(), &st), 0) << leaf;
  }
  EXPECT_TRUE(outExists("evil1.txt"));
  EXPECT_TRUE(outExists("abs/evil2.txt"));
  EXPECT_TRUE(outExists("C_/evil3.txt"));  // the colon of a drive is no colon any more
  EXPECT_TRUE(outExists("evil4.txt"));
  EXPECT_TRUE(outExists("evil5.txt"));
  EXPECT_TRUE(outExists("evil7.txt"));
}

TEST_F(ExtractTest, DamagedFileIsDeletedAndTheNextOneExtracted) {
  Entry bad;
  bad.name = "bad.txt";
  bad.data = "damaged data";
  bad.fileCrc = 0x12345678;
  Builder b;
  b.start().file(bad).file("good.txt", "fine").end();
  EXPECT_EQ(extract(archive(b)), 3);
  EXPECT_FALSE(outExists("bad.txt"));
  EXPECT_EQ(out("good.txt"), "fine");
  EXPECT_TRUE(ui.hasErrorLine("bad.txt CRC 失败。"));
}

TEST_F(ExtractTest, TestCommandChecksSubBlockData) {
  Builder b;
  b.start().sub("CMT", "comment", 0, {}, 29, 0x0BAD).file("a.txt", "abc").end();
  std::string path = archive(b);
  auto test = [](ExtractOptions& o) { o.command = ExtractCommand::Test; };
  EXPECT_EQ(extract(path, test), 3);
  errorReporter().resetErrors();
  EXPECT_EQ(extract(path), 0);  // extraction does not read the comment
}

TEST_F(ExtractTest, TruncatedArchiveLeavesNoHalfFile) {
  Builder b;
  b.start().file("big.txt", std::string(5000, 'b'));
  b.bytes.resize(b.bytes.size() - 1000);
  EXPECT_EQ(extract(archive(b)), 3);
  EXPECT_FALSE(outExists("big.txt"));
  EXPECT_TRUE(ui.hasErrorLine("不可预料的压缩文件末端"));
}

// Entries the loop returns from early must not make it read the next header out of their
// packed data.
TEST_F(ExtractTest, EarlyReturnsContinueAfterThePackedData) {
  Builder fake;
  fake.file("planted.txt", "from inside the data");  // a valid header hidden in packed data
  std::string hidden(fake.bytes.begin(), fake.bytes.end());
  Entry label;
  label.name = "LABEL";
  label.attr = 0x08;
  label.data = hidden;
  Builder b;
  b.start().file(label).directory("dir", hidden).file("after.txt", "ok").end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_FALSE(outExists("planted.txt"));
  EXPECT_TRUE(outExists("dir"));
  EXPECT_EQ(out("after.txt"), "ok");
  EXPECT_FALSE(outExists("LABEL"));
}

TEST_F(ExtractTest, FileWithADamagedHeaderIsStillExtracted) {
  Entry e;
  e.name = "hdr.txt";
  e.data = "intact data";
  e.badHeaderCrc = true;
  Builder b;
  b.start().file(e).end();
  EXPECT_EQ(extract(archive(b)), 1);
  EXPECT_TRUE(ui.hasErrorLine("文件\"hdr.txt\"头损坏"));
  EXPECT_EQ(out("hdr.txt"), "intact data");
}

// Damage that used to end the run as if all were well: a file header whose type byte changed
// (an unknown block with a wrong CRC), an archive cut at an entry boundary, a header cut in
// the middle. Each is reported with exit code 1; what is intact is extracted as before, and a
// header cut short never names the destination itself.
TEST_F(ExtractTest, CutAndDamagedArchivesAreReported) {
  Builder lost;
  lost.file("lost.txt", "lost");
  Bytes unknownType = lost.bytes;
  unknownType[2] = 0x80;  // the type byte; the header CRC no longer matches
  Bytes unknownIntact = header(0x80, 0x8000, {4, 0, 0, 0});
  putBytes(unknownIntact, "data");

  struct Case {
    const char* what;
    Bytes middle;     // between one.txt and two.txt
    bool endBlock;    // the archive's end block follows two.txt
    long cutFromEnd;  // bytes cut from the end of the whole archive
    const char* message;
    bool twoExtracted;
  };
  const long twoHeader = long(Builder().file("two.txt", "2").bytes.size()) - 1;
  Case cases[] = {
      {"unknown block, damaged", unknownType, true, 0, "文件\"???\"头损坏", true},
      {"unknown block, intact", unknownIntact, true, 0, nullptr, true},
      {"no end block", {}, false, 0, "不可预料的压缩文件末端", true},
      {"cut inside the base fields", {}, false, twoHeader + 1 - 3, "不可预料的压缩文件末端", false},
      {"cut inside the fixed fields",
       {},
       false,
       twoHeader + 1 - 20,
       "不可预料的压缩文件末端",
       false},
      {"cut inside the name", {}, false, 1 + 3, "不可预料的压缩文件末端", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    ui.lines.clear();
    removeTree(dest);
    ::mkdir(dest.c_str(), 0755);
    Builder b;
    b.start().file("one.txt", "1").raw(c.middle).file("two.txt", "2");
    if (c.endBlock) b.end();
    b.bytes.resize(b.bytes.size() - size_t(c.cutFromEnd));
    EXPECT_EQ(extract(archive(b)), c.message != nullptr ? 1 : 0) << ui.logText();
    if (c.message != nullptr) {
      EXPECT_TRUE(ui.hasErrorLine(c.message)) << ui.logText();
    }
    EXPECT_FALSE(ui.hasErrorLine("无法创建")) << ui.logText();
    EXPECT_EQ(out("one.txt"), "1");
    EXPECT_EQ(outExists("two.txt"), c.twoExtracted);
    EXPECT_FALSE(outExists("lost.txt"));
  }
}

// Links already in the destination are never followed: one among the folders of a name
// refuses the entry (exit code 9), one standing at the name is replaced by a real file or
// folder, and a file with a second name is replaced, not written in place. Nothing outside the
// destination changes. The destination itself may be a link.
TEST_F(ExtractTest, LinksInTheDestinationAreNotFollowed) {
  const std::string outside = work + "/outside";
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;  // in dest, pointing at outside
    std::function<void(Builder&)> entries;
    int code;
    const char* written;  // the output that must be a real file with "new", or null
  };
  const Case cases[] = {
      {"folder link", [&] { ::symlink(outside.c_str(), (dest + "/link").c_str()); },
       [](Builder& b) { b.file("link\\f.txt", "new"); }, 9, nullptr},
      {"file link", [&] { ::symlink((outside + "/keep.txt").c_str(), (dest + "/f.txt").c_str()); },
       [](Builder& b) { b.file("f.txt", "new"); }, 0, "f.txt"},
      {"dangling link",
       [&] { ::symlink((outside + "/made.txt").c_str(), (dest + "/d.txt").c_str()); },
       [](Builder& b) { b.file("d.txt", "new"); }, 0, "d.txt"},
      {"hard link", [&] { ::link((outside + "/keep.txt").c_str(), (dest + "/h.txt").c_str()); },
       [](Builder& b) { b.file("h.txt", "new"); }, 0, "h.txt"},
      {"link in a middle folder",
       [&] {
         ::mkdir((dest + "/a").c_str(), 0755);
         ::symlink(outside.c_str(), (dest + "/a/b").c_str());
       },
       [](Builder& b) { b.file("a\\b\\c\\f.txt", "new").directory("a\\b\\sub"); }, 9, nullptr},
      {"folder entry over a link", [&] { ::symlink(outside.c_str(), (dest + "/dir").c_str()); },
       [](Builder& b) { b.directory("dir").file("dir\\f.txt", "new"); }, 0, "dir/f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    ui.lines.clear();
    removeTree(dest);
    removeTree(outside);
    ::mkdir(dest.c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    write(outside + "/keep.txt", "keep");
    ::chmod(outside.c_str(), 0750);
    struct stat before;
    ::stat(outside.c_str(), &before);
    c.prepare();
    Builder b;
    b.start();
    c.entries(b);
    b.end();
    EXPECT_EQ(extract(archive(b), [](ExtractOptions& o) { o.overwriteMode = OverwriteAll; }),
              c.code)
        << ui.logText();
    if (c.code == 9) {
      EXPECT_TRUE(ui.hasErrorLine("无法创建")) << ui.logText();
    }
    if (c.written != nullptr) {
      struct stat st;
      ASSERT_EQ(::lstat((dest + "/" + c.written).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(out(c.written), "new");
    }
    // Outside: the same single file, with its content, its mode and its times.
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(entryCount(outside), 1);
    struct stat after;
    ::stat(outside.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }

  // The destination chosen may be a link: that is the user's choice.
  errorReporter().resetErrors();
  removeTree(dest);
  ::mkdir(outside.c_str(), 0755);
  ::symlink(outside.c_str(), dest.c_str());
  Builder b;
  b.start().file("sub\\f.txt", "new").end();
  EXPECT_EQ(extract(archive(b)), 0) << ui.logText();
  EXPECT_EQ(readFile(outside + "/sub/f.txt"), "new");
  ::unlink(dest.c_str());
}

// A folder found free of links is looked at again after a question, since files may change
// while it waits: a folder made a link meanwhile refuses the next file in it, whose name
// would otherwise lead outside the destination.
TEST_F(ExtractTest, FolderMadeALinkDuringAQuestionRefusesTheNextFile) {
  const std::string outside = work + "/outside";
  struct Case {
    const char* what;
    std::function<void(Builder&)> entries;
  };
  const Case cases[] = {
      {"replace question",
       [](Builder& b) {
         b.file("sub\\b.txt", "b").file("sub\\a.txt", "A").file("sub\\d.txt", "d");
       }},
      {"password question",
       [](Builder& b) {
         b.file("sub\\b.txt", "b").file(encryptedEntry("sub\\e.txt", "secret", "pw"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().resetErrors();
    removeTree(dest);
    removeTree(outside);
    ::mkdir(dest.c_str(), 0755);
    ::mkdir((dest + "/sub").c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    FILE* f = std::fopen((dest + "/sub/a.txt").c_str(), "wb");
    std::fclose(f);
    ui.replaceAnswers = {{'N', ""}};
    ui.passwords = {"pw"};
    ui.onQuestion = [&] {
      ::rename((dest + "/sub").c_str(), (dest + "/old").c_str());
      ::symlink(outside.c_str(), (dest + "/sub").c_str());
      ui.onQuestion = nullptr;
    };
    Builder b;
    b.start();
    c.entries(b);
    b.end();
    EXPECT_EQ(extract(archive(b)), 9) << ui.logText();
    EXPECT_EQ(readFile(dest + "/old/b.txt"), "b");
    EXPECT_EQ(entryCount(outside), 0);
  }
}

// A destination and a name that together do not fit are refused: the cut name could end in a
// parent step ("..yyy" cut to "..") and change the destination's parent.
TEST_F(ExtractTest, JoinedNamesThatDoNotFitAreRefused) {
  std::string deep = dest;
  while (deep.size() < 1000) {
    deep += "/dddddddddd";
    ::mkdir(deep.c_str(), 0755);
  }
  std::string prefix = deep + "/" + std::string(1021 - deep.size() - 2, 'p');
  ::mkdir(prefix.c_str(), 0755);
  prefix += "/";
  ASSERT_EQ(prefix.size(), 1021u);
  struct stat before;
  ::stat(deep.c_str(), &before);
  Builder b;
  b.start().directory("..yyy").file("x", "x").file("..zzz", "z").end();
  int code = extract(archive(b), [&](ExtractOptions& o) {
    copyTerminated(o.extractPath, prefix.c_str(), NameBufferSize);
  });
  EXPECT_EQ(code, 9) << ui.logText();
  EXPECT_TRUE(ui.hasErrorLine("无法创建")) << ui.logText();
  struct stat after;
  ::stat(deep.c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(readFile(prefix + "x"), "x");  // what fits is extracted
  EXPECT_EQ(fileCount, 1u);
}

TEST_F(ExtractTest, UnknownMethodIsReportedAndSkipped) {
  Entry old;
  old.name = "old.bin";
  old.data = "zz";
  old.method = 0x35;
  old.unpVer = 20;
  Entry stored15;
  stored15.name = "stored15.txt";
  stored15.data = "copied";
  stored15.unpVer = 15;
  Builder b;
  b.start().file("first.txt", "1").file(old).file(stored15).end();
  EXPECT_EQ(extract(archive(b)), 1);
  EXPECT_TRUE(ui.hasErrorLine("old.bin 的未知方式"));
  EXPECT_FALSE(outExists("old.bin"));
  EXPECT_EQ(out("stored15.txt"), "copied");
}

TEST_F(ExtractTest, DirectoryOnlyAndEmptyArchives) {
  Builder dirOnly;
  dirOnly.start().directory("only").end();
  EXPECT_EQ(extract(archive(dirOnly, "d.vok")), 0);
  EXPECT_EQ(fileCount, 1u);
  EXPECT_TRUE(outExists("only"));

  errorReporter().resetErrors();
  ui.lines.clear();
  Builder empty;
  empty.start().end();
  EXPECT_EQ(extract(archive(empty, "e.vok")), 1);
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_TRUE(ui.hasLine("中没有可解压的文件"));
}

TEST_F(ExtractTest, NoArchiveNamesOnlyWarns) {
  ExtractOptions options;
  options.fileMasks.add("*");
  Extractor extractor;
  extractor.extractAll(options);
  EXPECT_EQ(errorReporter().exitCode(), 1);
}

TEST_F(ExtractTest, SignatureBlockEndsAtTheNextFile) {
  Builder b;
  b.start().file("one.txt", "1").raw(header(0x76, 0, {})).file("two.txt", "2").end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_TRUE(outExists("one.txt"));
  EXPECT_FALSE(outExists("two.txt"));
}

TEST_F(ExtractTest, VersionSuffixIsNotExtracted) {
  Entry v;
  v.name = "file.txt;2";
  v.data = "v2";
  v.flags |= 0x0800;
  Builder b;
  b.start().file(v).file("plain.txt", "p").end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_FALSE(outExists("file.txt;2"));
  EXPECT_FALSE(outExists("file.txt"));
  EXPECT_TRUE(outExists("plain.txt"));
}

TEST_F(ExtractTest, FreshenSkipsMissingAndNewerFiles) {
  Builder b;
  b.start().file("missing.txt", "m").file("older.txt", "new content").end();
  FILE* f = std::fopen((dest + "/older.txt").c_str(), "wb");
  std::fputs("old", f);
  std::fclose(f);
  // The existing file is older than the entry (2024-01-01) only after we set its time back.
  struct timespec times[2] = {{0, 0}, {1000000000, 0}};  // 2001
  ::utimensat(AT_FDCWD, (dest + "/older.txt").c_str(), times, 0);
  EXPECT_EQ(extract(archive(b), [](ExtractOptions& o) { o.freshenOnly = true; }), 0);
  EXPECT_FALSE(outExists("missing.txt"));
  EXPECT_EQ(out("older.txt"), "new content");
  EXPECT_TRUE(ui.lines.size() >= 1u);

  // Now the output is newer than the entry: nothing to do.
  errorReporter().resetErrors();
  f = std::fopen((dest + "/older.txt").c_str(), "wb");
  std::fputs("newest", f);
  std::fclose(f);
  EXPECT_EQ(extract(archive(b), [](ExtractOptions& o) { o.updateOnly = true; }), 0);
  EXPECT_EQ(out("older.txt"), "newest");
  EXPECT_EQ(out("missing.txt"), "m");
}

class ReplaceTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    ::mkdir((dest + "/sub").c_str(), 0755);
    for (const char* n : {"sub/a.txt", "b.txt", "c.txt"}) {
      FILE* f = std::fopen((dest + "/" + n).c_str(), "wb");
      std::fputs("existing", f);
      std::fclose(f);
    }
    Builder b;
    b.start().file("sub\\a.txt", "A").file("b.txt", "B").file("c.txt", "C").end();
    path = archive(b);
  }
  std::string path;
};

TEST_F(ReplaceTest, AnswersNoYesAndReadOnly) {
  ::chmod((dest + "/b.txt").c_str(), 0444);
  ui.replaceAnswers = {{'N', ""}, {'Y', ""}, {'N', ""}};
  EXPECT_EQ(extract(path), 0);
  EXPECT_EQ(out("sub/a.txt"), "existing");
  EXPECT_EQ(out("b.txt"), "B");  // read-only, replaced
  EXPECT_EQ(out("c.txt"), "existing");
  EXPECT_EQ(ui.prompts.size(), 3u);
}

TEST_F(ReplaceTest, RenameStaysInTheFolderAndAsksAgainWhenTaken) {
  ui.replaceAnswers = {{'R', "taken.txt"}, {'R', "renamed.txt"}, {'N', ""}, {'N', ""}};
  FILE* f = std::fopen((dest + "/sub/taken.txt").c_str(), "wb");
  std::fclose(f);
  EXPECT_EQ(extract(path), 0);
  EXPECT_EQ(out("sub/renamed.txt"), "A");
  EXPECT_EQ(out("sub/a.txt"), "existing");
  EXPECT_EQ(out("sub/taken.txt"), "");
  ASSERT_GE(ui.prompts.size(), 2u);
  EXPECT_NE(ui.prompts[1].name.find("taken.txt"), std::string::npos);
}

TEST_F(ReplaceTest, YesToAllAsksOnce) {
  ui.replaceAnswers = {{'A', ""}};
  EXPECT_EQ(extract(path), 0);
  EXPECT_EQ(ui.prompts.size(), 1u);
  EXPECT_EQ(out("c.txt"), "C");
}

TEST_F(ReplaceTest, CancelEndsTheRun) {
  ui.replaceAnswers.push_back({'C', ""});
  EXPECT_EXIT(extract(path), ::testing::ExitedWithCode(255), "");
}

// A stop request seen at a wait point ends the run with 255, and the file being written is
// removed by the fatal exit.
TEST_F(ExtractTest, StopDuringDataEndsTheRunAndRemovesTheOutput) {
  Builder b;
  b.start().file("big.bin", std::string(300000, 'b')).end();
  std::string path = archive(b);
  EXPECT_EXIT(
      {
        errorReporter().waitPoint();  // the first wait point starts the 100 ms grace
        ::usleep(150000);
        int pumps = 0;
        ui.onPump = [&pumps] {
          if (++pumps == 2)
            runSignals().StopState = StopRequest::Stop;  // Cancel pressed during the copy
        };
        extract(path);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_FALSE(outExists("big.bin"));
}

TEST_F(ExtractTest, FileInTheWayOfAFolderIsReplaced) {
  FILE* f = std::fopen((dest + "/d").c_str(), "wb");
  std::fclose(f);
  Builder b;
  b.start().directory("d").file("d\\in.txt", "in").end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_EQ(out("d/in.txt"), "in");
}

// A read-only folder from a Windows archive must still take the files stored in it.
TEST_F(ExtractTest, ReadOnlyFolderTakesItsFiles) {
  Entry folder;
  folder.name = "ro";
  folder.flags |= 0x00E0;
  folder.attr = 0x11;
  Builder b;
  b.start().file(folder).file("ro\\inside.txt", "in").end();
  EXPECT_EQ(extract(archive(b)), 0) << ui.logText();
  EXPECT_EQ(out("ro/inside.txt"), "in");
  struct stat st;
  ASSERT_EQ(::stat((dest + "/ro").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);  // (a test run as root would not notice otherwise)
}

// Streams and security descriptors exist only on NT-family Windows; elsewhere their sub-blocks
// are passed over without a word and without a stray file.
TEST_F(ExtractTest, NtfsSubBlocksAreQuietElsewhere) {
  Bytes streamName = {':', 0, 'x', 0, 't', 0};
  Builder b;
  b.start().file("host.txt", "h").sub("STM", "stream data", 0, streamName).sub("ACL", "sd");
  b.file("next.txt", "n").end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_EQ(out("host.txt"), "h");
  EXPECT_EQ(out("next.txt"), "n");
  EXPECT_FALSE(outExists("host.txt:xt"));
  EXPECT_EQ(ui.errorLineCount(), 0u);
}

TEST_F(ExtractTest, TestCommandWritesNothing) {
  Entry bad;
  bad.name = "bad.txt";
  bad.data = "x";
  bad.fileCrc = 1;
  Builder b;
  b.start().directory("dir").file("good.txt", "g").file(bad).end();
  EXPECT_EQ(extract(archive(b), [](ExtractOptions& o) { o.command = ExtractCommand::Test; }), 3);
  EXPECT_EQ(entryCount(dest), 0);
  EXPECT_TRUE(ui.hasErrorLine("bad.txt CRC 失败。"));
}

TEST_F(ExtractTest, UnicodeNameIsUsedForTheOutput) {
  Entry u;
  u.name = "x";
  u.flags |= 0x0200;
  u.nameField = {0xE4, 0xB8, 0xAD, '.', 't', 'x', 't'};  // UTF-8 form
  u.data = "zh";
  Builder b;
  b.start().file(u).end();
  EXPECT_EQ(extract(archive(b)), 0);
  EXPECT_EQ(out("\xE4\xB8\xAD.txt"), "zh");
}

TEST(ExtractOptionsTest, IsWanted) {
  ExtractOptions options;
  options.fileMasks.add("docs");
  options.fileMasks.add("*.txt");
  options.excludeMasks.add("secret\\*");
  struct Case {
    const char* name;
    int mask;
    bool exact;
  } cases[] = {
      {"docs", 1, true},        {"docs\\a\\b.bin", 1, false}, {"x\\readme.txt", 2, false},
      {"readme.bin", 0, false}, {"secret\\a.txt", 0, false},  {"..\\secret\\b.txt", 0, false},
  };
  for (const Case& c : cases) {
    bool exact = false;
    EXPECT_EQ(options.isWanted(c.name, nullptr, &exact), c.mask) << c.name;
    EXPECT_EQ(exact, c.exact) << c.name;
  }
  std::string tooLong(1024, 'a');
  tooLong += ".txt";
  EXPECT_EQ(options.isWanted(tooLong.c_str(), nullptr), 0);
}

}  // namespace
