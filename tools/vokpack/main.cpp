// vokpack: writes VOK 2.9 archives, optionally glued to the self-extractor module.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PackConsole.h"
#include "StopSignals.h"
#include "crypto/SecureWipe.h"
#include "lang/ToolLanguage.h"
#include "lang/TranslationSource.h"
#include "pack/Packer.h"
#include "platform/Console.h"
#include "platform/ErrorReporter.h"
#include "platform/UserInterface.h"

namespace {

// main prints this to standard output when help is asked for and to standard error when there are
// no arguments. The ranges quoted here, such as 2..64 for -mco and 1..256 for -mcm, repeat the
// checks in main, so change both together.
const char HelpText[] =
    "Usage: vokpack a [switches] <archive> <file or folder>...\n"
    "\n"
    "Writes a new VOK 2.9 archive holding the named files and folders (folders with\n"
    "everything below them). An existing file of the archive's name is replaced, but\n"
    "only once the new archive is complete: a failed run leaves nothing behind.\n"
    "\n"
    "Names in the archive: a relative path is stored as given (\"docs/a.txt\" stays\n"
    "docs\\a.txt, \".\" stores the folder's contents); an absolute path is stored by its\n"
    "last component. Attributes, modification times (to 100 ns) and Unicode names are kept.\n"
    "\n"
    "Switches:\n"
    "  -m0            store without compression\n"
    "  -m1 .. -m5     LZ compression, fastest to smallest (default -m3); -m4 and -m5\n"
    "                 choose their matches by cost over whole stretches (slower, smaller)\n"
    "  -s             solid archive: all files form one compressed stream\n"
    "  -mc<method>    compression method: lz (default), ppm, or auto (per file or solid run)\n"
    "  -mco<n>        PPM model order (2..64)\n"
    "  -mcm<n>        PPM memory in MiB (1..256)\n"
    "  -mf<choice>    LZ filters: auto (default: executable code, WAV audio, BMP images,\n"
    "                 text where it pays), off, x86 (calls), x86jmp (calls and jumps),\n"
    "                 delta[:channels], audio[:channels], rgb:width, text\n"
    "  -z<file>       archive comment (the SFX script) from a file; UTF-16LE text (with its\n"
    "                 byte-order mark) and UTF-8 text beyond ASCII (with or without the mark)\n"
    "                 are stored as Unicode text, any other text as it is; compressed unless -m0\n"
    "  --sfx=<module> write the self-extractor module in front of the archive (a setup\n"
    "                 package); the module must be smaller than 524272 bytes\n"
    "  --lang=en      the module of the package shows its texts in English on any Windows\n"
    "  --lang=<file>  the module shows the translation in <file> (the form of en.lang)\n"
    "  -p<password>   encrypt the file data (AES-128); -p alone reads the password from the\n"
    "                 first line of standard input, keeping it out of the process list\n"
    "  -hp<password>  encrypt the file data and the headers (names, sizes, comment)\n"
    "  -v<size>[k|m]  split into volumes of at most size bytes (k: KiB, m: MiB)\n"
    "  -ep1           store every named file or folder by its own name, without its path\n"
    "  -idp           no progress display (it is shown only on a terminal anyway)\n"
    "  --             end of switches\n"
    "  --help, -?     this text\n"
    "\n"
    "Exit codes: 0 success, 1 warning (unreadable files were left out), 2 failure, 6 a named\n"
    "input does not exist, 9 the archive cannot be created, 255 stopped (Ctrl+C).\n";

// format must hold exactly one %s, which value fills; a message without a value of its own is
// passed as value with the format "%s". The result is the failure code, so main can return it
// directly.
int usageError(const char* format, const char* value) {
  std::fprintf(stderr, "vokpack: ");
  std::fprintf(stderr, format, value);
  std::fprintf(stderr, "\nvokpack: try 'vokpack --help'\n");
  return 2;
}

// The whole text has to be a number: "12x" stops at the x and is refused, and so is an empty text.
// strtoll accepts a sign, so "-5" is parsed and then refused by the last test. value may be
// overwritten even when the result is false.
bool parseNumber(const char* text, long long& value) {
  if (!*text) return false;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end && *end == 0 && value >= 0;
}

// Takes off one unit letter, then parses the rest: "64k" becomes 64 * 1024 = 65536, and a text
// without a letter counts bytes. A lone "k" leaves nothing to parse and is refused, as is zero.
// size is set on success only.
bool parseSize(const char* text, uint64_t& size) {
  std::string s = text;
  uint64_t unit = 1;
  if (!s.empty() && (s.back() == 'k' || s.back() == 'K'))
    unit = 1024, s.pop_back();
  else if (!s.empty() && (s.back() == 'm' || s.back() == 'M'))
    unit = 1024 * 1024, s.pop_back();
  long long v = 0;
  if (!parseNumber(s.c_str(), v) || v == 0) return false;
  size = static_cast<uint64_t>(v) * unit;
  return true;
}

// Takes at most 255 bytes of the line; a longer one is cut there and still fails the 127-byte
// check in main. Both CR and LF are stripped, so a line ended the Windows way gives the same
// password. End of input and an empty line count as no password.
bool readPasswordLine(std::string& password) {
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return false;
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // Makes room for the longest text the buffer can hold, so the assignment below needs no further
  // allocation.
  password.reserve(sizeof line);
  password = line;
  // Has to follow the assignment, since it destroys the text being copied.
  secureWipe(line, sizeof line);
  return !password.empty();
}

}  // namespace

int main(int argc, char** argv) {
  useLocaleLanguage();
  // A separate pass ahead of the switch loop, so help is given even when other arguments are
  // wrong, and before a bare -p could wait on standard input. Whole strings are compared, which
  // keeps -hp<password> from being taken for -h.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-?") ||
        !std::strcmp(argv[i], "-h")) {
      std::fputs(HelpText, stdout);
      return 0;
    }
  if (argc < 2) {
    std::fputs(HelpText, stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "a") != 0)
    return usageError("unknown command '%s' (only 'a' is known)", argv[1]);

  PackOptions options;
  bool progress = true;
  bool switches = true;
  // Switches and names may be mixed in any order until "--". The chain of tests depends on its
  // order: -mco and -mcm must be tried before -mc, whose prefix they share.
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (switches && !std::strcmp(a, "--")) {
      switches = false;
      continue;
    }
    // A lone "-" has nothing after the dash and is taken as a name.
    if (switches && a[0] == '-' && a[1]) {
      long long n = 0;
      if (!std::strncmp(a, "--sfx=", 6)) {
        options.sfxModule = a + 6;
        if (options.sfxModule.empty()) return usageError("%s needs a module file", a);
      } else if (!std::strncmp(a, "--lang=", 7)) {
        // The translation is loaded and built into its block while the switches are read, so a bad
        // file ends the run before packing starts. The block is built only after a successful
        // load, and error holds the message of whichever step failed.
        std::vector<TranslationEntry> entries;
        std::string error;
        if (!loadTranslation(a + 7, entries, error) ||
            !buildMessageBlock(entries, options.messageBlock, error))
          return usageError("%s", error.c_str());
      } else if (!std::strcmp(a, "-s")) {
        options.solid = true;
      } else if (!std::strncmp(a, "-mco", 4)) {
        if (!parseNumber(a + 4, n) || n < 2 || n > 64) return usageError("bad PPM order in %s", a);
        options.method.ppmOrder = static_cast<int>(n);
      } else if (!std::strncmp(a, "-mcm", 4)) {
        if (!parseNumber(a + 4, n) || n < 1 || n > 256)
          return usageError("bad PPM memory in %s", a);
        options.method.ppmMemoryMb = static_cast<int>(n);
      } else if (!std::strncmp(a, "-mf", 3)) {
        if (!parseFilterChoice(a + 3, options.method.filters))
          return usageError(
              "unknown filter choice in %s (off, auto, x86, x86jmp, delta[:n], audio[:n], rgb:w, "
              "text)",
              a);
      } else if (!std::strncmp(a, "-mc", 3)) {
        const char* m = a + 3;
        if (!std::strcmp(m, "lz"))
          options.method.method = PackMethod::Lz;
        else if (!std::strcmp(m, "ppm"))
          options.method.method = PackMethod::Ppm;
        else if (!std::strcmp(m, "auto"))
          options.method.method = PackMethod::Auto;
        else
          return usageError("unknown method in %s (lz, ppm or auto)", a);
      } else if (a[1] == 'm' && a[2] >= '0' && a[2] <= '5' && a[3] == 0) {
        // The last of these switches decides: "-m0 -m5" first sets store, then clears it and sets
        // level 5. -m0 leaves the level as it was.
        options.store = a[2] == '0';
        if (!options.store) options.method.level = a[2] - '0';
      } else if (a[1] == 'z') {
        options.commentFile = a + 2;
        if (options.commentFile.empty()) return usageError("%s needs a file name", a);
      } else if (!std::strncmp(a, "-hp", 3)) {
        // encryptHeaders stays set when a later -p replaces the password: "-hpabc -pxyz" encrypts
        // the headers too, with xyz.
        options.password = a + 3;
        options.encryptHeaders = true;
        if (options.password.empty() && !readPasswordLine(options.password))
          return usageError("%s: no password", a);
      } else if (a[1] == 'p') {
        // With nothing after -p the password becomes empty, which triggers the read from standard
        // input. Each bare -p or -hp takes another line.
        options.password = a + 2;
        if (options.password.empty() && !readPasswordLine(options.password))
          return usageError("%s: no password", a);
      } else if (a[1] == 'v') {
        if (!parseSize(a + 2, options.volumeSize)) return usageError("bad volume size in %s", a);
      } else if (!std::strcmp(a, "-ep1")) {
        options.namesWithoutPath = true;
      } else if (!std::strcmp(a, "-idp")) {
        progress = false;
      } else {
        return usageError("unknown switch %s", a);
      }
      continue;
    }
    // The first name is the archive; the later ones are inputs, kept in the order given.
    if (options.archiveName.empty())
      options.archiveName = a;
    else
      options.inputs.push_back(a);
  }
  // These checks wait for the end of the loop because names may come after switches.
  if (options.archiveName.empty()) return usageError("%s", "no archive name given");
  if (options.inputs.empty()) return usageError("%s", "no files to pack given");
  // Covers passwords from the command line and from standard input alike. Bytes are counted, so a
  // character beyond ASCII in UTF-8 uses up more than one.
  if (options.password.size() > 127)
    return usageError("%s", "the password is longer than 127 bytes");

  // Stream 2 is standard error. Either -idp or a redirected standard error turns the display off.
  options.showProgress = progress && isConsoleStream(2);
  PackConsole console(options.showProgress);
  // The interface is registered by address and console lives on this stack frame, so the pointer
  // is cleared below before main returns.
  setUserInterface(&console);
  errorReporter().resetErrors();
  installStopSignals();
  // The result is held back so that the progress display can be finished and the interface
  // unregistered first.
  const int code = runPack(options);
  console.finishProgress();
  setUserInterface(nullptr);
  return code;
}
