/*
 * Checks DiskFile against the real system, with files in temporary folders, devices, pipes and a
 * file-size limit. Results are compared with what the system itself says: lseek on the native
 * handle for positions, access for names. ScriptedUserInterface collects messages and answers
 * prompts, so tests can see when DiskFile reports and when it keeps quiet. The error reporter and
 * the table of open files are shared by the whole process, so tests reset or measure them before
 * relying on their state. The tests that limit file size run in a child process, as they change
 * its limits and end it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "TempFolder.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"

namespace {

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Returns the place of the file in the table of open files, or -1 if it isn't listed.
int tableSlotOf(const DiskFile& file) {
  for (int i = 0; i < OpenFileTableSize; i++)
    if (openFileTableSlot(i) == &file) return i;
  return -1;
}

void writeFile(const std::string& name, const std::string& content) {
  DiskFile f;
  ASSERT_TRUE(f.create(name.c_str(), nullptr));
  f.write(content.data(), content.size());
  // Without the close, the destructor would delete the file just created.
  f.close();
}

TEST(DiskFile, OpenOfAMissingFileIsSilentAndOpenOrReportLogs) {
  TempFolder dir;
  ScriptedUserInterface ui;
  // The reporter outlives each test, so an error from an earlier one would spoil the check of the
  // exit code.
  errorReporter().resetErrors();
  DiskFile f;
  EXPECT_FALSE(f.open(dir.file("missing").c_str(), nullptr));
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_FALSE(f.openOrReport(dir.file("missing").c_str(), nullptr));
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_TRUE(ui.lines[0].isError);
  EXPECT_NE(ui.lines[0].text.find("missing"), std::string::npos);
  EXPECT_EQ(errorReporter().exitCode(), 0);  // the caller decides the code
}

TEST(DiskFile, CreateOrReportRaisesNineAndLogs) {
  TempFolder dir;
  ScriptedUserInterface ui;
  errorReporter().resetErrors();
  DiskFile f;
  EXPECT_FALSE(f.createOrReport(dir.file("no/such/dir/x").c_str(), nullptr));
  EXPECT_EQ(errorReporter().exitCode(), CreateError);
  EXPECT_TRUE(ui.hasErrorLine("x"));
  // The name is kept after the failure, so a message can still show it.
  EXPECT_STREQ(f.name(), dir.file("no/such/dir/x").c_str());
}

TEST(DiskFile, ACreatedFileDestroyedBeforeCloseIsDeleted) {
  TempFolder dir;
  std::string cut = dir.file("cut"), done = dir.file("done"), opened = dir.file("opened");
  writeFile(opened, "keep");
  {
    // Three ways to leave the scope: a is created and still open, b is created and closed, c is
    // opened on an existing file and still open. Only a may lose its file.
    DiskFile a, b, c;
    ASSERT_TRUE(a.create(cut.c_str(), nullptr));
    a.write("x", 1);
    ASSERT_TRUE(b.create(done.c_str(), nullptr));
    EXPECT_TRUE(b.close());
    ASSERT_TRUE(c.open(opened.c_str(), nullptr));
    EXPECT_GE(tableSlotOf(a), 0);
  }
  EXPECT_FALSE(exists(cut));
  EXPECT_TRUE(exists(done));
  EXPECT_TRUE(exists(opened));  // opened, not created: never deleted
}

TEST(DiskFile, CloseCountsEveryCallAndClosedFilesIgnoreSeeks) {
  TempFolder dir;
  writeFile(dir.file("f"), "abc");
  DiskFile f;
  // Closing a file that was never opened succeeds and still counts, so three calls make 3 although
  // one of them had a file to close.
  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.closeCount, 1u);
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.closeCount, 3u);
  EXPECT_EQ(tableSlotOf(f), -1);
  EXPECT_TRUE(f.seekRaw(5, SeekBegin));
}

TEST(DiskFile, PositionsSizesAndReads) {
  TempFolder dir;
  writeFile(dir.file("f"), std::string(100, 'a') + "");
  DiskFile f;
  // The third argument opens for update, which setLengthAndRewind below needs.
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr, true));
  EXPECT_EQ(f.length(), 100);
  EXPECT_TRUE(f.seek(-10, SeekEnd));
  EXPECT_EQ(f.tell(), 90);
  EXPECT_TRUE(f.seek(-5, SeekCurrent));
  EXPECT_EQ(f.tell(), 85);
  EXPECT_EQ(f.length(), 100);
  EXPECT_EQ(f.tell(), 85);  // length keeps the position
  char buffer[64];
  // The position is 85 of 100, so 15 bytes come back although 64 were asked for. After that, the
  // end of the file reads as 0.
  EXPECT_EQ(f.read(buffer, sizeof buffer), 15);
  EXPECT_EQ(f.read(buffer, sizeof buffer), 0);
  EXPECT_EQ(f.readByte(), 0);
  f.setLengthAndRewind(40);
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 40);
  EXPECT_EQ(f.readByte(), 'a');
  f.reportErrors = false;
  EXPECT_FALSE(f.seek(-1000, SeekBegin));  // silent without reportErrors
}

// With read-ahead, reads and seeks are served from the buffer; what they return must be what
// the file holds at the logical position, across the buffer's edges, after every kind of seek,
// for reads larger than the buffer, and after a write or the switch-off, the system's position.
TEST(DiskFile, ReadAheadReadsWhatTheFileHolds) {
  TempFolder dir;
  std::string content;
  // A letter and a digit for each i make 2000 bytes. The pattern repeats after 364 bytes, so a
  // read from a slightly wrong place gives different text.
  for (int i = 0; i < 1000; i++) content += char('A' + i % 26) + std::to_string(i % 7);
  writeFile(dir.file("f"), content);
  DiskFile f;
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr, true));
  // Moving by 0 from the current place asks the system for its position without changing it.
  auto systemPosition = [&] { return int64_t(lseek(int(f.nativeHandle()), 0, SEEK_CUR)); };
  f.setReadAhead(64);
  char buffer[200];
  auto readAt = [&](int64_t expected, size_t n) {
    EXPECT_EQ(f.tell(), expected);
    // Near the end fewer than n bytes remain, and the read must return just those.
    size_t want = std::min(n, content.size() - size_t(expected));
    EXPECT_EQ(f.read(buffer, n), int(want));
    EXPECT_EQ(std::string(buffer, want), content.substr(size_t(expected), want))
        << "at " << expected;
  };
  readAt(0, 7);
  readAt(7, 30);   // within the buffer
  // 37 + 30 passes the 64 bytes of the buffer, so the read needs a refill halfway.
  readAt(37, 30);  // across its end
  EXPECT_TRUE(f.seek(1000, SeekBegin));
  readAt(1000, 7);  // a jump forward
  // The step counts from the logical position 1007, not from the system's, which is further on by
  // what is still buffered.
  EXPECT_TRUE(f.seek(-20, SeekCurrent));
  readAt(987, 5);  // and back
  EXPECT_TRUE(f.seek(10, SeekCurrent));
  readAt(1002, 150);  // larger than the buffer
  EXPECT_TRUE(f.seek(-4, SeekEnd));
  readAt(int64_t(content.size()) - 4, 10);  // to the end
  EXPECT_EQ(f.read(buffer, 10), 0);
  EXPECT_EQ(f.length(), int64_t(content.size()));
  EXPECT_TRUE(f.seek(500, SeekBegin));
  readAt(500, 3);
  f.write("##", 2);  // turns the read-ahead off at the position reached
  // The write belongs at 503, where the caller stands, and ends at 505. Had it gone to the
  // system's own position behind the buffered bytes, it would have landed too far on.
  EXPECT_EQ(systemPosition(), 505);
  EXPECT_TRUE(f.seek(503, SeekBegin));
  EXPECT_EQ(f.read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "##");
  f.setReadAhead(64);
  readAt(505, 20);
  // Switching off must move the system back to 505 + 20 = 525, so that later direct reads don't
  // skip bytes that were buffered but not used.
  f.setReadAhead(0);
  EXPECT_EQ(systemPosition(), 525);
}

// The position is remembered rather than asked for: after every kind of call it must still be
// the system's, and a file open for update must see its own growth in length().
TEST(DiskFile, TheRememberedPositionAndLengthFollowTheSystem) {
  TempFolder dir;
  writeFile(dir.file("f"), std::string(50, 'b'));
  DiskFile f;
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr, true));
  auto systemPosition = [&] { return int64_t(lseek(int(f.nativeHandle()), 0, SEEK_CUR)); };
  char buffer[16];
  EXPECT_EQ(f.read(buffer, 10), 10);
  EXPECT_EQ(f.tell(), 10);
  EXPECT_EQ(systemPosition(), 10);
  // Even if a move to the current place makes no system call, the write after it must land at 10.
  EXPECT_TRUE(f.seek(10, SeekBegin));  // already there
  f.write("xyz", 3);
  EXPECT_EQ(f.tell(), 13);
  EXPECT_EQ(systemPosition(), 13);
  // 60 lies beyond the 50 bytes of the file; the write there makes it 63 long, and length() has to
  // notice.
  EXPECT_TRUE(f.seek(60, SeekBegin));
  f.write("end", 3);
  EXPECT_EQ(f.length(), 63);
  EXPECT_EQ(f.tell(), 63);
  EXPECT_TRUE(f.seek(-3, SeekCurrent));
  EXPECT_EQ(systemPosition(), 60);
  f.setLengthAndRewind(20);
  EXPECT_EQ(f.length(), 20);
  EXPECT_EQ(systemPosition(), 0);
  EXPECT_EQ(f.read(buffer, sizeof buffer), 16);
  // The first write put these bytes at 10 to 12, inside the 20 that were kept.
  EXPECT_EQ(std::string(buffer + 10, 3), "xyz");
  f.close();
  // Opened again read-only: a fresh start, not the old file's figures.
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 20);
  EXPECT_EQ(f.read(buffer, 4), 4);
  EXPECT_EQ(f.tell(), 4);
  EXPECT_EQ(systemPosition(), 4);
  // A refused move changes nothing, with a read-ahead buffer too.
  f.reportErrors = false;
  // The target would be before the start of the file. The remembered position must stay at 4 along
  // with the system's.
  EXPECT_FALSE(f.seek(-1000, SeekBegin));
  EXPECT_EQ(f.tell(), 4);
  f.setReadAhead(8);
  EXPECT_FALSE(f.seek(-1000, SeekBegin));
  EXPECT_EQ(f.read(buffer, 3), 3);
  EXPECT_EQ(f.tell(), 7);
  // 11 is the second byte of xyz, so the read shows that a seek after a refused one still ends at
  // the right place.
  EXPECT_TRUE(f.seek(11, SeekBegin));
  EXPECT_EQ(f.read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "yz");
}

TEST(DiskFile, WideNamesAreUsedAndTheAnsiNameMadeFromThem) {
  TempFolder dir;
  std::string utf8 = dir.file("\xE4\xB8\xAD.txt");
  // The name holds a character outside ASCII, so the conversion in both directions is really put
  // to work.
  WideChar wide[NameBufferSize];
  ASSERT_TRUE(ansiToWide(utf8.c_str(), wide, NameBufferSize));
  DiskFile f;
  ASSERT_TRUE(f.create(nullptr, wide));
  EXPECT_STREQ(f.name(), utf8.c_str());
  f.close();
  EXPECT_TRUE(exists(utf8));
  // A wide name wins over a different ANSI name.
  DiskFile g;
  EXPECT_TRUE(g.open("/nonexistent/ansi", wide));
}

TEST(DiskFile, FilesBeyondTheTableStillOpenButAreNotClosedByTheSweep) {
  TempFolder dir;
  writeFile(dir.file("f"), "x");
  std::vector<std::unique_ptr<DiskFile>> files;
  // Slots already taken are counted first, so that the loop below fills exactly the rest.
  int before = 0;
  for (int i = 0; i < OpenFileTableSize; i++) before += openFileTableSlot(i) != nullptr;
  for (int i = 0; i < OpenFileTableSize - before; i++) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->open(dir.file("f").c_str(), nullptr));
  }
  DiskFile extra;
  ASSERT_TRUE(extra.open(dir.file("f").c_str(), nullptr));
  EXPECT_EQ(tableSlotOf(extra), -1);
  EXPECT_TRUE(closeAllOpenFiles());
  for (auto& f : files) EXPECT_FALSE(f->isOpen());
  // The sweep walks the table, so a file without a slot stays open until its own destructor runs.
  EXPECT_TRUE(extra.isOpen());
  for (int i = 0; i < OpenFileTableSize; i++) EXPECT_EQ(openFileTableSlot(i), nullptr);
}

TEST(DiskFile, AFileOpenedAgainWithoutCloseLeavesNoSlotBehind) {
  TempFolder dir;
  writeFile(dir.file("f"), "x");
  {
    DiskFile f;
    ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
    ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
    ASSERT_TRUE(f.create(dir.file("g").c_str(), nullptr));
    int slots = 0;
    // Three opens on one object may leave one slot, not three; a leftover would point to f after
    // its end.
    for (int i = 0; i < OpenFileTableSize; i++) slots += openFileTableSlot(i) == &f;
    EXPECT_EQ(slots, 1);
  }
  // The sweep of a later fatal exit must not reach the destroyed object.
  for (int i = 0; i < OpenFileTableSize; i++) EXPECT_EQ(openFileTableSlot(i), nullptr);
  EXPECT_TRUE(closeAllOpenFiles());
}

TEST(DiskFile, PositionGuardRestoresUnlessTheFileWasClosed) {
  TempFolder dir;
  writeFile(dir.file("f"), "0123456789");
  DiskFile f;
  ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
  f.seek(3, SeekBegin);
  {
    // The guard notes position 3 and goes back to it at the end of the scope.
    FilePositionGuard guard(f);
    f.seek(8, SeekBegin);
  }
  EXPECT_EQ(f.tell(), 3);
  {
    // The file is closed and opened again under the guard. The noted 3 belonged to the earlier
    // opening, so the position must stay at 7.
    FilePositionGuard guard(f);
    f.close();
    ASSERT_TRUE(f.open(dir.file("f").c_str(), nullptr));
    f.seek(7, SeekBegin);
  }
  EXPECT_EQ(f.tell(), 7);
}

TEST(DiskFile, SetTimesChangesOnlyTheGivenTimes) {
  TempFolder dir;
  DiskFile f;
  ASSERT_TRUE(f.create(dir.file("t").c_str(), nullptr));
  CalendarTime modification;
  // DOS time holds the years since 1980 from bit 25, the month from bit 21, the day from bit 16
  // and the hour from bit 11: this is 4 March 2001, 05:00.
  modification.setFromDosTime((uint32_t(2001 - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11));
  CalendarTime unset;
  // A null pointer and a time that was never set both mean that this time is left alone.
  EXPECT_TRUE(f.setTimes(&modification, nullptr, &unset));
  f.close();
  FoundEntry entry;
  ASSERT_TRUE(findOne(dir.file("t").c_str(), nullptr, &entry));
  EXPECT_EQ(entry.dosTime, modification.asDosTime());
  CalendarTime now;
  now.setToNow();
  EXPECT_EQ(entry.accessTime.year, now.year);  // not given: unchanged (today)
}

TEST(DiskFile, ReadsOfDevicesAndPipes) {
  DiskFile null;
  ASSERT_TRUE(null.open("/dev/null", nullptr));
  EXPECT_TRUE(null.isDevice());
  char buffer[30000];
  EXPECT_EQ(null.read(buffer, sizeof buffer), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  // With the writing end closed, a read past the three bytes meets the end of the data. With it
  // open, such a read would wait forever.
  close(fds[1]);
  // Opening this path gives DiskFile a descriptor of its own on the same pipe.
  std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
  DiskFile p;
  ASSERT_TRUE(p.open(name.c_str(), nullptr));
  EXPECT_TRUE(p.isDevice());
  EXPECT_EQ(p.read(buffer, sizeof buffer), 3);
  close(fds[0]);
  DiskFile closed;
  EXPECT_FALSE(closed.isDevice());
}

// Writes beyond a file-size limit fail with EFBIG after a partial write: a real short write,
// without any stand-in for the system.
void limitFileSize(rlim_t bytes) {
  // By default the signal would end the process before write could return its error.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  // Just the soft limit moves, so the process may raise it again later.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(DiskFileDeathTest, WriteRetryRewritesTheWholeBuffer) {
  // This style starts the test binary again for the child, which keeps the limit and the ignored
  // signal out of the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir;
  std::string name = dir.file("out");
  // The limit lets 100 of 400 bytes through, and the prompt's callback lifts it before the retry.
  // Writing the whole buffer again from its start must give 400; appending it behind the partial
  // write would give 500. Exit code 10 means that the create failed, 11 that the outcome was
  // wrong.
  EXPECT_EXIT(
      {
        ScriptedUserInterface ui;
        ui.retryAnswers = {true};
        ui.onRetryWrite = [](const char*) { limitFileSize(RLIM_INFINITY); };
        DiskFile f;
        if (!f.create(name.c_str(), nullptr)) exit(10);
        limitFileSize(100);
        std::string data(400, 'q');
        f.write(data.data(), data.size());
        bool ok = ui.prompts.size() == 1 && ui.prompts[0].kind == "retry" && f.tell() == 400 &&
                  f.length() == 400;
        f.close();
        exit(ok ? 0 : 11);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DiskFileDeathTest, WriteCancelIsFatalAndDeletesThePartialOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir;
  std::string name = dir.file("out");
  // If write returned after the cancel, the child would end with 12 instead of WriteError and the
  // test would fail.
  EXPECT_EXIT(
      {
        ScriptedUserInterface ui;  // no retry answers: Cancel
        DiskFile f;
        if (!f.create(name.c_str(), nullptr)) exit(10);
        limitFileSize(100);
        std::string data(400, 'q');
        f.write(data.data(), data.size());
        exit(12);  // never reached
      },
      ::testing::ExitedWithCode(WriteError), "");
  EXPECT_FALSE(exists(name));
}

TEST(DiskFile, EmptyWritesMakeNoCallAndFailuresAreSilentWithoutReportErrors) {
  ScriptedUserInterface ui;
  DiskFile f;
  ASSERT_TRUE(f.open("/dev/full", nullptr, true));
  // Every write to /dev/full fails: one system call here would bring up the retry prompt.
  f.write("", 0);
  EXPECT_TRUE(ui.prompts.empty());
  f.reportErrors = false;
  // The write still fails, but with reports off it comes back without asking.
  f.write("abc", 3);
  EXPECT_TRUE(ui.prompts.empty());
}

}  // namespace
