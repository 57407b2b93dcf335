/*
 * Cuts the command line into tokens, stores the switches in RunState and builds a copy of the line
 * without passwords. Parsing and copying use the same tokenizer, so they agree on where an
 * argument ends. Both wipe their token buffer when done, as a password may have passed through it.
 */
#include "frontend/CommandLine.h"

#include <cstring>

#include "crypto/SecureWipe.h"
#include "frontend/RunState.h"
#include "platform/Strings.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const char* nextCommandToken(const char* p, char* token) {
  token[0] = 0;
  if (p == nullptr) return nullptr;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == 0) return nullptr;
  size_t n = 0;
  bool quoted = false;
  // A token that fills the buffer is cut at 1023 characters, and the rest comes back as the next
  // token, read afresh as unquoted.
  while (*p != 0 && n < kTokenCapacity - 1) {
    char c = *p;
    if (c == '"') {
      // Three quotes outside a quoted stretch: the first opens it, the next two are a literal.
      if (!quoted && p[1] == '"' && p[2] == '"') {
        quoted = true;
        ++p;
        continue;
      }
      // A doubled quote is one literal quote, inside or outside a quoted stretch. Together with
      // the case above, """a""" gives "a" with one quote kept on each side.
      if (p[1] == '"') {
        token[n++] = '"';
        p += 2;
        continue;
      }
      quoted = !quoted;
      ++p;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) break;
    token[n++] = c;
    ++p;
  }
  token[n] = 0;
  return p;
}

void applySwitch(const char* token, RunState& state) {
  if (token[0] != '-' && token[0] != '/') return;
  const char* rest = token + 1;
  switch (upper(rest[0])) {
    case 'D':
      // The value follows its letter directly: "-dC:\Out" stores "C:\Out". A repeated switch
      // replaces the earlier value.
      copyTerminated(state.DestinationSwitch, rest + 1, sizeof state.DestinationSwitch);
      break;
    case 'E':
      if (upper(rest[1]) == 'L' && rest[2] == 0) state.NoElevation = true;
      break;
    case 'P': copyTerminated(state.PasswordSwitch, rest + 1, sizeof state.PasswordSwitch); break;
    case 'S':
      if (rest[1] == 0 || rest[1] == '1') {
        state.SilentMode = SilentHidden;
        state.SilentSwitchGiven = true;
      } else if (rest[1] == '2') {
        state.SilentMode = SilentProgress;
        state.SilentSwitchGiven = true;
      } else if (upper(rest[1]) == 'P') {
        copyTerminated(state.SetupParameters, rest + 2, sizeof state.SetupParameters);
      }
      break;
    default: break;
  }
}

void parseCommandLine(const char* commandLine, RunState& state) {
  char token[kTokenCapacity];
  const char* p = nextCommandToken(commandLine, token);  // the program's own name
  while (p != nullptr) {
    p = nextCommandToken(p, token);
    if (p == nullptr) break;
    applySwitch(token, state);
  }
  // the token buffer may have held the -p password
  secureWipe(token, sizeof token);
}

void commandLineWithoutPasswords(const char* commandLine, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t n = 0;
  auto copy = [&](const char* from, const char* to) {
    // Keeps one byte for the terminator, so a small buffer cuts the result short and is not
    // overrun.
    for (; from < to && n + 1 < capacity; ++from) out[n++] = *from;
  };
  char token[kTokenCapacity];
  const char* p = commandLine;
  bool first = true;
  while (p != nullptr && *p != 0) {
    const char* next = nextCommandToken(p, token);
    if (next == nullptr) {
      copy(p, p + std::strlen(p));
      break;
    }
    // The first token is the program's own name and is kept whatever it looks like. From "a.exe -s
    // -pxy -d1" the result is "a.exe -s -d1".
    bool password = !first && (token[0] == '-' || token[0] == '/') && upper(token[1]) == 'P';
    first = false;
    if (!password) {
      copy(p, next);
      p = next;
      continue;
    }
    // its leading blanks go with it; the next token brings its own
    // A password longer than a token goes on in the following pieces up to the next blank.
    while (next != nullptr && *next != 0 && *next != ' ' && *next != '\t')
      next = nextCommandToken(next, token);
    p = next;
  }
  out[n] = 0;
  secureWipe(token, sizeof token);
}
