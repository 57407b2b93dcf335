/*
 * Shows log lines and a progress bar on standard error and asks the user's decisions at the
 * terminal. Log lines collect in a batch that is written when it grows large or old, while the bar
 * is redrawn in place. Both use the same terminal line, so the bar is erased before log text
 * appears, and the batch is written before a bar or a question. Without interactive input the
 * questions get a declining answer, except that the Always policy still replaces files.
 */
#include "ConsoleInterface.h"

#include <string>

#include "TerminalText.h"

#include <cstdio>
#include <cstring>

#include "crypto/SecureWipe.h"
#include "platform/Console.h"
#include "platform/ConsoleInput.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/System.h"
#include "platform/Texts.h"

ConsoleInterface::ConsoleInterface(ReplacePolicy policy)
    : policy_(policy),
      interactive_(consoleInputIsInteractive()),
      progressOnTerminal_(isConsoleStream(2)) {}

// Lines still waiting in the batch would be lost with the object.
ConsoleInterface::~ConsoleInterface() { endProgressLine(); }

namespace {

// Checked after a line is added, so a batch may end up larger than this.
constexpr size_t LogBatchBytes = 16 * 1024;
constexpr uint32_t LogBatchMilliseconds = 100;
// Calls 1 to 15 skip the clock and the 16th reads it. The age is checked only from appendLogLine
// and reportProgress; no timer writes the batch.
constexpr uint32_t ClockEveryCalls = 16;

}  // namespace

void ConsoleInterface::clearProgressBar() {
  if (progressShown_) {
    // Return to the start of the line, then erase to its end.
    std::fputs("\r\x1b[K", stderr);
    progressShown_ = false;
    // No percentage equals -1, so the next report draws the bar again even if its value has not
    // changed.
    lastPercent_ = -1;
  }
}

void ConsoleInterface::flushLog() {
  if (pendingLog_.empty()) return;
  // Standard error is unbuffered: the batch goes out in one write.
  std::fwrite(pendingLog_.data(), 1, pendingLog_.size(), stderr);
  std::fflush(stderr);
  pendingLog_.clear();
}

void ConsoleInterface::endProgressLine() {
  clearProgressBar();
  flushLog();
}

// The clock is read for the first line of a batch and then every few calls only: reading it
// costs about as much as a line.
bool ConsoleInterface::batchIsOld() {
  if (++callsSinceClock_ < ClockEveryCalls) return false;
  callsSinceClock_ = 0;
  return tickCount() - pendingSince_ >= LogBatchMilliseconds;
}

void ConsoleInterface::appendLogLine(const char* text, bool) {
  clearProgressBar();
  // The first line of a batch sets the time from which its age is measured.
  if (pendingLog_.empty()) {
    pendingSince_ = tickCount();
    callsSinceClock_ = 0;
  }
  // Log lines carry names from the archive: their control characters must not act.
  pendingLog_ += escapedForTerminal(text);
  pendingLog_ += '\n';
  if (pendingLog_.size() >= LogBatchBytes || batchIsOld()) flushLog();
}

void ConsoleInterface::reportProgress(int64_t total, int64_t done, int64_t, int64_t) {
  // A long file after the last line must not hold it back.
  if (!pendingLog_.empty() && batchIsOld()) flushLog();
  // Comes after the flush above, so log lines still get out when no bar can be drawn. A total of
  // zero would also break the division below.
  if (total <= 0 || !progressOnTerminal_) return;
  // Keeping done within 0..total keeps percent within 0..100 and the filled part inside the bar.
  if (done > total) done = total;
  if (done < 0) done = 0;
  int percent = int(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int Width = 40;
  char bar[Width + 1];
  // appendLogLine erases the bar before it adds a line, so no bar is on screen while lines are
  // waiting and they start on a clean line.
  flushLog();
  // Rounded down: 333 of 1000 is 33 percent, and 33 * 40 / 100 fills 13 of the 40 places.
  int filled = percent * Width / 100;
  for (int i = 0; i < Width; i++) bar[i] = i < filled ? '#' : '.';
  bar[Width] = 0;
  std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
  std::fflush(stderr);
  progressShown_ = true;
}

// name is both input and output: on Renamed it holds the new name, so its buffer must take up to
// 1024 bytes. ReplaceAll is not remembered here; the caller has to act on it.
ReplaceChoice ConsoleInterface::askReplace(char* name, uint32_t newSize, uint32_t) {
  if (policy_ == ReplacePolicy::Always) {
    clearFileAttr(name, nullptr);
    return ReplaceChoice::Replace;
  }
  // skipAll_ is set by an earlier "none" answer and holds for the life of this object.
  if (policy_ == ReplacePolicy::Never || skipAll_ || !interactive_) return ReplaceChoice::Keep;
  endProgressLine();
  for (;;) {
    std::fprintf(stderr,
                 "下列文件已经存在\n  %s\n替换为新文件 (%u 字节)?\n"
                 "是(y) 否(n) 全部选是(a) 全部选否(l) 重命名(r) 取消(q): ",
                 escapedForTerminal(name).c_str(), unsigned(newSize));
    std::fflush(stderr);
    char line[64];
    if (!readConsoleLine(line, sizeof line, true)) return ReplaceChoice::Keep;  // end of input
    // Only the first character counts; an empty or unknown answer repeats the question.
    switch (line[0]) {
      case 'y':
      case 'Y': clearFileAttr(name, nullptr); return ReplaceChoice::Replace;
      case 'a':
      case 'A': clearFileAttr(name, nullptr); return ReplaceChoice::ReplaceAll;
      case 'n':
      case 'N': return ReplaceChoice::Keep;
      case 'l':
      case 'L':
      case 'e':
      case 'E': skipAll_ = true; return ReplaceChoice::Keep;
      case 'r':
      case 'R': {
        std::fprintf(stderr, "重命名文件:\n  %s\n为: ", escapedForTerminal(name).c_str());
        std::fflush(stderr);
        char newName[1024];
        if (readConsoleLine(newName, sizeof newName, true) && newName[0] != 0) {
          std::memcpy(name, newName, std::strlen(newName) + 1);
          return ReplaceChoice::Renamed;
        }
        break;  // no name given: ask again
      }
      case 'q':
      case 'Q':
      case 'c':
      // Cancel answers this one question; the shared stop state tells the rest of the run.
      case 'C': runSignals().StopState = StopRequest::Stop; return ReplaceChoice::Cancel;
      default: break;
    }
  }
}

bool ConsoleInterface::askPassword(PasswordPurpose purpose, const char* name, char* password,
                                   size_t capacity) {
  if (!interactive_ || capacity == 0) return false;
  endProgressLine();
  std::fprintf(stderr, "%s\n  %s\n输入密码: ",
               purpose == PasswordPurpose::Headers ? "输入压缩文件头的密码" : "为加密文件输入密码",
               escapedForTerminal(name).c_str());
  std::fflush(stderr);
  char line[256];
  bool got = readConsoleLine(line, sizeof line, false);
  size_t n = std::strlen(line);
  // Leaves room for the terminator: with a capacity of 128, 200 typed bytes are cut to 127.
  // Capacity 0 was refused above, so the subtraction cannot wrap.
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(password, line, n);
  password[n] = 0;
  secureWipe(line, sizeof line);
  // Giving no password at the prompt stops the whole run, unlike the early return for input that
  // is not interactive.
  if (!got || password[0] == 0) {
    runSignals().StopState = StopRequest::Stop;
    return false;
  }
  return true;
}

bool ConsoleInterface::askNextVolume(char* name) {
  if (!interactive_) return false;
  endProgressLine();
  std::fprintf(stderr,
               "你必须有下列压缩分卷才能继续解压:\n  %s\n"
               "回车重试, 输入另一个文件名, 或输入 q 中断解压: ",
               escapedForTerminal(name).c_str());
  std::fflush(stderr);
  char line[1024];
  if (!readConsoleLine(line, sizeof line, true)) return false;
  // Only a lone q gives up, so a file name beginning with q can still be entered. An empty line
  // leaves name unchanged, and true then means trying the same volume again.
  if ((line[0] == 'q' || line[0] == 'Q') && line[1] == 0) return false;
  if (line[0] != 0) std::memcpy(name, line, std::strlen(line) + 1);
  return true;
}

bool ConsoleInterface::askRetryWrite(const char* name) {
  if (!interactive_) return false;
  endProgressLine();
  char text[1024];
  formatText(text, sizeof text, resourceText(TextWriteError), name);
  std::fprintf(stderr, "%s\n重试(r) 取消(c): ", text);
  std::fflush(stderr);
  char line[16];
  if (!readConsoleLine(line, sizeof line, true)) return false;
  // Any answer not starting with r gives up, as does the end of input.
  return line[0] == 'r' || line[0] == 'R';
}

// Brings out the waiting log lines first, then whatever both output streams still hold.
void ConsoleInterface::showFatalEnd(int) {
  endProgressLine();
  std::fflush(stdout);
  std::fflush(stderr);
}
