// vokx: the command-line extractor. It runs the module's own extraction loop over one archive
// (plain, or appended to a module) with a console in place of the dialogs.
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "ConsoleInterface.h"
#include "StopSignals.h"
#include "archive/Archive.h"
#include "crypto/PasswordKey.h"
#include "crypto/SecureWipe.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "lang/ToolLanguage.h"
#include "platform/ErrorReporter.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

const char HelpText[] =
    "vokx - extracts VOK 2.9 archives, also those appended to a self-extracting module\n"
    "\n"
    "usage:\n"
    "  vokx x [-o<dir>] [-p<password>] [-y|-n] <archive>   extract with paths into <dir>\n"
    "                                                      (default: the current folder)\n"
    "  vokx t [-p<password>] <archive>                     decode and check everything,\n"
    "                                                      write nothing\n"
    "  vokx l [-p<password>] <archive>                     list: size, packed size, date and\n"
    "                                                      time, attributes, CRC, method, name\n"
    "  vokx c [-p<password>] <archive>                     print the archive comment, as\n"
    "                                                      stored, to standard output\n"
    "  vokx --help                                         this text\n"
    "\n"
    "switches:\n"
    "  -o<dir>       destination folder (created when missing)\n"
    "  -p<password>  password of encrypted files and headers; without it vokx asks at the\n"
    "                terminal (the typed password is not shown)\n"
    "  -y            replace existing files without asking\n"
    "  -n            never replace existing files\n"
    "  --            ends the switches (for archive names beginning with \"-\")\n"
    "Without -y or -n, vokx asks at the terminal for every existing file (yes, no, all,\n"
    "never, rename, quit); without a terminal it keeps the existing file.\n"
    "\n"
    "Messages and the names of extracted files go to standard error, one per line; a progress\n"
    "bar is shown there when it is a terminal. Ctrl-C stops the run and removes the file that\n"
    "was being written.\n"
    "\n"
    "exit codes:\n"
    "  0 success        1 warning (nothing extracted, unknown method, missing volume, ...)\n"
    "  2 fatal error (no archive, read error, a wrong command line)\n"
    "  3 CRC error or damaged header\n"
    "  5 write error    6 the archive cannot be opened    8 out of memory\n"
    "  9 a file or folder cannot be created     255 stopped by the user\n";

// A command line vokx cannot follow ends like any other fatal error.
constexpr int UsageError = FatalError;

// Asks what the console asks but keeps the log to itself: the look at the archive before the
// extraction must not repeat the messages the extraction gives.
class ProbeInterface : public UserInterface {
 public:
  explicit ProbeInterface(UserInterface& console) : console_(console) {}
  void appendLogLine(const char*, bool) override {}
  void reportProgress(int64_t, int64_t, int64_t, int64_t) override {}
  ReplaceChoice askReplace(char* name, uint32_t size, uint32_t time) override {
    return console_.askReplace(name, size, time);
  }
  bool askPassword(PasswordPurpose purpose, const char* name, char* password,
                   size_t capacity) override {
    return console_.askPassword(purpose, name, password, capacity);
  }
  bool askNextVolume(char* name) override { return console_.askNextVolume(name); }
  bool askRetryWrite(const char* name) override { return console_.askRetryWrite(name); }
  void showFatalEnd(int code) override { console_.showFatalEnd(code); }

 private:
  UserInterface& console_;
};

int usage(const char* problem) {
  std::fprintf(stderr, "vokx: %s\n%s", problem, HelpText);
  return UsageError;
}

// The destination prefix: the folder with a separator at its end.
bool setExtractPath(ExtractOptions& options, const char* dir) {
  size_t n = std::strlen(dir);
  if (n == 0) return true;
  if (n + 2 > NameBufferSize) return false;
  std::memcpy(options.extractPath, dir, n + 1);
#ifndef VOK_POSIX
  // Folder creation walks "\" separators only.
  slashesToBackslashes(options.extractPath);
#endif
  if (!isPathSeparator(options.extractPath[n - 1])) {
#ifdef VOK_POSIX
    options.extractPath[n] = '/';
#else
    options.extractPath[n] = '\\';
#endif
    options.extractPath[n + 1] = 0;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  useLocaleLanguage();
  if (argc < 2) return usage("a command is missing");
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    std::fputs(HelpText, stdout);
    return 0;
  }
  const char* command = argv[1];
  if (std::strlen(command) != 1 || std::strchr("xtlc", command[0]) == nullptr)
    return usage("unknown command");

  ExtractOptions options;
  ConsoleInterface::ReplacePolicy policy = ConsoleInterface::ReplacePolicy::Ask;
  const char* archiveName = nullptr;
  const char* outputDir = nullptr;
  bool switchesEnded = false;
  for (int i = 2; i < argc; i++) {
    char* arg = argv[i];
    if (!switchesEnded && arg[0] == '-' && arg[1] != 0) {
      if (std::strcmp(arg, "--") == 0) {
        switchesEnded = true;
      } else if (std::strcmp(arg, "--help") == 0) {
        std::fputs(HelpText, stdout);
        return 0;
      } else if (arg[1] == 'o' && command[0] == 'x') {
        outputDir = arg + 2;
      } else if (arg[1] == 'p') {
        copyTerminated(options.password.data(), arg + 2, PasswordCapacity);
        // Keep the secret out of the process listing from here on.
        secureWipe(arg + 2, std::strlen(arg + 2));
      } else if (std::strcmp(arg, "-y") == 0 && command[0] == 'x') {
        policy = ConsoleInterface::ReplacePolicy::Always;
      } else if (std::strcmp(arg, "-n") == 0 && command[0] == 'x') {
        policy = ConsoleInterface::ReplacePolicy::Never;
      } else {
        return usage("unknown switch");
      }
    } else if (archiveName == nullptr) {
      archiveName = arg;
    } else {
      return usage("only one archive can be given");
    }
  }
  if (archiveName == nullptr) return usage("the archive is missing");

  ConsoleInterface console(policy);
  setUserInterface(&console);
  installStopSignals();
  errorReporter().resetErrors();

  switch (command[0]) {
    case 'l': listArchive(options, archiveName); break;
    case 'c': printComment(options, archiveName); break;
    default: {
      if (outputDir != nullptr && !setExtractPath(options, outputDir))
        return usage("the destination folder name is too long");
      // As the module does, look at the archive first: a file that is no archive is said so.
      // The look is quiet otherwise (the extraction reports the rest); a header password asked
      // for here is kept in the options for the extraction.
      {
        ProbeInterface probeUi(console);
        setUserInterface(&probeUi);
        Archive probe(&options.password);
        bool recognised = !probe.open(archiveName, nullptr) || probe.identify(false);
        setUserInterface(&console);
        if (!recognised) reportError(resourceText(TextUnknownFormat));
      }
      errorReporter().resetErrors();
      options.command = command[0] == 't' ? ExtractCommand::Test : ExtractCommand::Extract;
      options.fileMasks.add("*");
      options.restoreSecurity = true;
      options.restoreCtime = 1;
      options.restoreAtime = 1;
      if (policy == ConsoleInterface::ReplacePolicy::Always) options.overwriteMode = OverwriteAll;
      options.addArchiveName(archiveName, nullptr);
      Extractor extractor;
      extractor.extractAll(options);
      break;
    }
  }

  console.endProgressLine();
  wipePasswordKeyCache();
  int code = errorReporter().exitCode();
  // A stop seen after the last wait point still counts as a stop.
  if (code == Success && runSignals().StopState != StopRequest::None) code = UserBreak;
  setUserInterface(nullptr);
  return code;
}
