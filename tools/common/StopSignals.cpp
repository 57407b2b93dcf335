#include "StopSignals.h"

#include <csignal>

#include "platform/UserInterface.h"

#ifndef VOK_WIN32
#include <signal.h>
#endif

namespace {

extern "C" void onStopSignal(int) { runSignals().StopState = StopRequest::Stop; }

}  // namespace

void installStopSignals() {
#ifdef VOK_WIN32
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
#else
  struct sigaction stop = {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  // No SA_RESTART: a question waiting for a line on the terminal ends at once, unanswered,
  // so that a stop is not held up by the prompt.
  stop.sa_flags = 0;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}
