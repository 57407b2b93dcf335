#include "frontend/CoreLinks.h"

#include "frontend/RunState.h"
#include "platform/ErrorReporter.h"
#include "platform/UserInterface.h"

// The archive reader and the extraction are being joined; until they are, the module reads
// no comment and extracts nothing. The run then ends as a failed one (an error counted, exit
// code 2), never as a success.
void readModuleComment(RunState& state) {
  state.CommentText = nullptr;
  state.CommentLength = 0;
}

void runExtraction(RunState&) {
  errorReporter().resetErrors();
  errorReporter().raiseExitCode(FatalError);
  logError(nullptr);
}
