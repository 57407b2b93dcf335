/*
 * Rewrites a percentage in place on stderr, and has log lines and the fatal message close that
 * open line first.
 */
#include "PackConsole.h"

#include <cstdio>

void PackConsole::finishProgress() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
  // Forgetting the percentage lets the next report redraw it even if unchanged.
  lastPercent_ = -1;
}

void PackConsole::appendLogLine(const char* text, bool isError) {
  finishProgress();
  std::FILE* stream = isError ? stderr : stdout;
  std::fprintf(stream, "%s%s\n", isError ? "vokpack: " : "", text);
  std::fflush(stream);
}

void PackConsole::reportProgress(int64_t total, int64_t done, int64_t, int64_t) {
  if (!progress_ || total <= 0) return;
  // Division truncates: 999 of 1000 gives 99, so 100 waits for done to reach total.
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%3d%%", percent);
  std::fflush(stderr);
  lineOpen_ = true;
}

void PackConsole::showFatalEnd(int code) {
  finishProgress();
  std::fprintf(stderr, "vokpack: stopped (exit code %d)\n", code);
}
