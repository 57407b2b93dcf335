/*
 * Checks how raised exit codes combine, how log and error lines are formatted, cut or dropped, and
 * how fatal reports end the process. The in-process tests put a ScriptedUserInterface on the stack
 * and read back the lines, prompts, progress calls and pumps it collected; it takes effect just by
 * existing, so it has to be declared before the first report. Reports that end the process run in
 * a death-test child, which tells the parent its findings through stderr and its exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "ScriptedUserInterface.h"
#include "TempFolder.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/System.h"
#include "platform/UserInterface.h"

// Under AddressSanitizer an impossible allocation must fail the ordinary way (null), as the system
// heap does, instead of stopping the test.
extern "C" __attribute__((used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// The order of raising matters. In the table a 1 does not displace a stored 2, 3 or 255, and a 2
// displaces 1 but not 3 or 255; in the other pairs the later code wins, so 3 then 9 gives 9 while
// 9 then 3 gives 3.
TEST(ErrorReporter, ExitCodePrecedence) {
  struct Case {
    std::vector<int> raised;
    int expected;
  } cases[] = {
      {{1, 3}, 3},     {{3, 1}, 3}, {{9, 3}, 3}, {{3, 9}, 9},   {{1, 255}, 1},
      {{255, 1}, 255}, {{1, 2}, 2}, {{2, 1}, 2}, {{3, 2}, 3},   {{255, 2}, 255},
      {{2, 5}, 5},     {{8, 6}, 6}, {{0}, 0},    {{255, 9}, 9}, {{2, 2, 1}, 2},
  };
  for (const Case& c : cases) {
    ErrorReporter reporter;
    reporter.raiseExitCode(7);  // any stored code is cleared by the reset
    reporter.resetErrors();
    for (int code : c.raised) reporter.raiseExitCode(code);
    std::string sequence;
    for (int code : c.raised) sequence += std::to_string(code) + " ";
    EXPECT_EQ(reporter.exitCode(), c.expected) << sequence;
  }
}

TEST(MessageLog, FormatsCountsAndHonoursTheStopRule) {
  ScriptedUserInterface ui;
  logMessage("plain %d", 7);
  logError(nullptr);  // counts only
  logError("");       // nothing
  logError("bad %s", "thing");
  // Two counts come from the null format and "bad thing"; the empty format adds neither a count
  // nor a line. The value is compared as an absolute number, so the counter has to be zero when
  // the test starts.
  EXPECT_EQ(runSignals().ErrorCount, 2);
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0].text, "plain 7");
  EXPECT_FALSE(ui.lines[0].isError);
  EXPECT_EQ(ui.lines[1].text, "bad thing");
  EXPECT_TRUE(ui.lines[1].isError);
  reportError("%s", "");  // an empty result is still a line: only an empty format is nothing
  reportError("");
  EXPECT_EQ(ui.lines.size(), 3u);
  // After a stop both kinds of error report below leave the line count at 3. reportFileStart still
  // writes its line, but returns false to tell its caller to give up.
  runSignals().StopState = StopRequest::Stop;
  reportError("after stop %s", "x");
  EXPECT_EQ(ui.lines.size(), 3u);
  errorReporter().reportOpenFailure("f");
  EXPECT_EQ(ui.lines.size(), 3u);
  EXPECT_FALSE(reportFileStart("name", false));
  EXPECT_EQ(ui.lines.size(), 4u);  // the per-entry line is not an error line
}

TEST(MessageLog, LinesKeepTheLimitAndTheLastErrorSurvives) {
  ScriptedUserInterface ui;
  std::string big(5000, 'x');
  reportError("%s", big.c_str());
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0].text.size(), 1023u);
  // Set just before a report that does its own work, so the next check shows that a caller can
  // still read the cause of its failure after reporting it.
  setLastSystemError(SystemErrorAccessDenied);
  errorReporter().reportCreateFailure("f");
  EXPECT_EQ(lastSystemError(), SystemErrorAccessDenied);
  logMessage("%s", big.c_str());
  EXPECT_EQ(ui.lines.back().text.size(), 1023u);
}

TEST(MessageLog, FileStartLinesAndProgressPump) {
  ScriptedUserInterface ui;
  EXPECT_TRUE(reportFileStart("a.txt", false));
  EXPECT_TRUE(reportFileStart("b.txt", true));
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0].text,
            "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xA7\xA3\xE5\x8E\x8B a.txt");  // 正在解压
  EXPECT_EQ(ui.lines[1].text,
            "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xB7\xB3\xE8\xBF\x87 b.txt");  // 正在跳过
  reportProgress(200, 100, 5, 1);
  ASSERT_EQ(ui.progress.size(), 1u);
  EXPECT_EQ(ui.progress[0].done, 100);
  // Three report calls, two file starts and one progress, give three pumps, so the interface gets
  // a chance to handle input at each of them.
  EXPECT_EQ(ui.pumps, 3);
}

TEST(UserInterface, AskRetryWriteKeepsTheLastError) {
  ScriptedUserInterface ui;
  ui.retryAnswers = {true, false};
  // Overwrites the error code from inside the prompt. The checks below hold only if
  // askRetryWritePrompt puts the earlier code back after the interface has answered.
  ui.onRetryWrite = [](const char*) { setLastSystemError(0); };
  setLastSystemError(SystemErrorAccessDenied);
  EXPECT_TRUE(askRetryWritePrompt("f"));
  EXPECT_EQ(lastSystemError(), SystemErrorAccessDenied);
  EXPECT_FALSE(askRetryWritePrompt("f"));
  ASSERT_EQ(ui.prompts.size(), 2u);
  EXPECT_EQ(ui.prompts[0].name, "f");
}

// Tells, at the end display, whether every file was closed and the half-written output removed.
struct EndUi : ScriptedUserInterface {
  void showFatalEnd(int code) override {
    // The DiskFile objects of failWhileWriting are still in scope when this runs, so empty slots
    // mean that the fatal path closed the files itself and did not leave it to their destructors.
    // Two slots are enough because that function opens two files.
    bool clean = openFileTableSlot(0) == nullptr && openFileTableSlot(1) == nullptr &&
                 access(half.c_str(), F_OK) != 0;
    fprintf(stderr, "end %d %s lines %zu\n", code, clean ? "clean" : "dirty", lines.size());
  }
  std::string half;
};

void failWhileWriting(const std::string& half, const std::string& input) {
  EndUi ui;
  ui.half = half;
  DiskFile out, in;
  out.create(half.c_str(), nullptr);
  out.write("partial", 7);
  in.open(input.c_str(), nullptr);
  // Going through raiseExitCode, a 2 after a 3 would leave 3 (see the precedence table). Storing
  // this code first therefore shows that the fatal exit uses its own code instead of the combined
  // one.
  errorReporter().raiseExitCode(ChecksumError);
  errorReporter().reportReadFailure("input");
}

TEST(ErrorReporterDeathTest, FatalExitClosesDeletesShowsTheEndAndExitsWithItsCode) {
  // In this style the child starts the test binary again and runs the body up to EXPECT_EXIT, so
  // the folder and the input file are set up in the child too. The word "clean" printed there
  // reports on the child's own files.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir;
  std::string half = dir.file("half"), input = dir.file("input");
  {
    DiskFile f;
    f.create(input.c_str(), nullptr);
    f.close();
  }
  // A read failure while 3 is stored still ends the process with 2.
  EXPECT_EXIT(failWhileWriting(half, input), ::testing::ExitedWithCode(FatalError), "end 2 clean");
  EXPECT_NE(access(half.c_str(), F_OK), 0);
  // The input was only opened for reading, so the clean-up has to leave it alone.
  EXPECT_EQ(access(input.c_str(), F_OK), 0);
}

void failAgainDuringTheEndDisplay() {
  struct NestedUi : ScriptedUserInterface {
    void showFatalEnd(int) override {
      fprintf(stderr, "end shown\n");
      errorReporter().reportSeekFailure("again");  // must not show a second end
    }
  } ui;
  errorReporter().reportWriteFailure("first");
}

TEST(ErrorReporterDeathTest, AFailureDuringTheEndDisplayEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The anchors make the pattern cover the whole of stderr, so a second "end shown" would fail it.
  // The expected code is that of the nested seek failure, although a write failure alone ends with
  // WriteError.
  EXPECT_EXIT(failAgainDuringTheEndDisplay(), ::testing::ExitedWithCode(FatalError),
              "^end shown\n$");
}

TEST(ErrorReporterDeathTest, FatalReportsEndWithTheirCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // These four run without an interface object in the test, so the exit codes must not depend on
  // one being there.
  EXPECT_EXIT(errorReporter().reportOutOfMemory(), ::testing::ExitedWithCode(OutOfMemory), "");
  EXPECT_EXIT(errorReporter().reportSeekFailure("f"), ::testing::ExitedWithCode(FatalError), "");
  EXPECT_EXIT(errorReporter().reportCloseFailure("f"), ::testing::ExitedWithCode(FatalError), "");
  EXPECT_EXIT(errorReporter().reportWriteFailure("f"), ::testing::ExitedWithCode(WriteError), "");
  // Half of the size_t range cannot be allocated, so allocOrDie takes its failure path. The stop
  // is set first to show that the exit code stays OutOfMemory.
  EXPECT_EXIT(
      {
        ScriptedUserInterface ui;
        runSignals().StopState = StopRequest::Stop;
        allocOrDie(size_t(-1) / 2);
      },
      ::testing::ExitedWithCode(OutOfMemory), "");
}

void runOutOfMemoryAfterStop() {
  EndUi ui;
  runSignals().StopState = StopRequest::Stop;
  errorReporter().reportOutOfMemory();
}

TEST(ErrorReporterDeathTest, OutOfMemoryIsLoggedEvenAfterAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runOutOfMemoryAfterStop(), ::testing::ExitedWithCode(OutOfMemory), "lines 1");
}

TEST(ErrorReporterDeathTest, WaitPointActsOnAStopOnlyAfter100Ms) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScriptedUserInterface ui;
        ErrorReporter reporter;
        reporter.raiseExitCode(Warning);
        runSignals().StopState = StopRequest::Stop;
        reporter.waitPoint();  // the first call starts the clock
        reporter.waitPoint();
        if (ui.pumps != 0) exit(20);  // nothing is handled within the first 100 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        reporter.waitPoint();
        exit(21);
      },
      ::testing::ExitedWithCode(UserBreak), "");
}

TEST(ErrorReporter, WaitPointPumpsOneMessageOnceStarted) {
  ScriptedUserInterface ui;
  ErrorReporter reporter;
  reporter.waitPoint();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  reporter.waitPoint();
  reporter.waitPoint();
  // The first call only starts the clock. After 120 ms the limit of 100 ms has passed, and each of
  // the two later calls pumps once, so the wait is not started afresh between them.
  EXPECT_EQ(ui.pumps, 2);
  EXPECT_EQ(reporter.exitCode(), 0);
}

}  // namespace
