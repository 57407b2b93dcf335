/*
 * Runs the archive core on the module's own file, which is both program and archive, with RunState
 * carrying settings in and results out. One function fetches the script comment and walks the
 * headers for damage, the other extracts with the modes set in the state.
 */
#include "frontend/CoreLinks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/Archive.h"
#include "archive/HeaderWalk.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "extract/SubBlockData.h"
#include "frontend/DialogUserInterface.h"
#include "frontend/RunState.h"
#include "platform/ErrorReporter.h"
#include "platform/Memory.h"
#include "platform/Strings.h"

namespace {

const WideChar* wideModuleName(const RunState& state) {
  return state.ModuleNameW[0] != 0 ? state.ModuleNameW : nullptr;
}

}  // namespace

void readModuleComment(RunState& state) {
  state.CommentText = nullptr;
  state.CommentLength = 0;
  Archive* archive = new (std::nothrow) Archive;
  if (archive == nullptr) errorReporter().reportOutOfMemory();
  if (archive->openForComment(state.ModuleName, wideModuleName(state))) {
    GrowArray<char> text;
    // a comment beyond the signed length is not a script anyone wrote
    if (readComment(*archive, text) && text.count() > 0 && text.count() < 0x7FFFFFFFu) {
      // The text comes without a terminator, so one byte is added for the zero. The copy stays
      // with the state after the array is gone.
      char* copy = static_cast<char*>(allocOrDie(size_t(text.count()) + 1));
      std::memcpy(copy, text.data(), text.count());
      copy[text.count()] = 0;
      state.CommentText = copy;
      state.CommentLength = static_cast<int>(text.count());
    }
    // Set only when the module opened as an archive; otherwise PackageDamaged keeps its earlier
    // value.
    state.PackageDamaged = walkHeaders(*archive).result == HeaderWalkResult::Damaged;
  }
  delete archive;
}

void runExtraction(RunState& state) {
  errorReporter().resetErrors();
  ExtractOptions* options = new (std::nothrow) ExtractOptions;
  // Stays null when the options could not be allocated, so the one check below covers both.
  Extractor* extractor = options ? new (std::nothrow) Extractor : nullptr;
  if (extractor == nullptr) errorReporter().reportOutOfMemory();
  options->fileMasks.add("*");
  options->restoreSecurity = true;
  options->restoreMtime = options->restoreCtime = options->restoreAtime = 1;
  options->freshenOnly = state.FreshenMode;
  options->updateOnly = state.UpdateMode;
  options->addArchiveName(state.ModuleName, wideModuleName(state));
  extractor->extractAll(*options);
  flushLog();
  delete extractor;
  delete options;
}
