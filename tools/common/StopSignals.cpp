#include "StopSignals.h"

#include <csignal>

#include "platform/UserInterface.h"

#ifdef VOK_WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

extern "C" void onStopSignal(int) { runSignals().StopState = StopRequest::Stop; }

#ifdef VOK_WIN32
// Set once, before the handler is installed: the handler thread only stores through it.
volatile StopRequest* stopState = nullptr;

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: *stopState = StopRequest::Stop; return TRUE;
    case CTRL_CLOSE_EVENT:
      // The process is ended a few seconds after this handler returns. Until then the main
      // thread sees the stop at its next wait point and deletes what it was writing; its exit
      // ends this thread as well.
      *stopState = StopRequest::Stop;
      Sleep(4000);
      return TRUE;
    default: return FALSE;
  }
}
#endif

}  // namespace

void installStopSignals() {
#ifdef VOK_WIN32
  stopState = &runSignals().StopState;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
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
