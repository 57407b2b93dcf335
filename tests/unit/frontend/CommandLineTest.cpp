/*
 * Checks how a command line is split into tokens, how switches end up in a RunState, and how the
 * line for child processes is rebuilt without passwords. One helper walks the tokenizer to its
 * end, the other parses a whole line into a fresh state. Parsing and rebuilding both take the
 * first token as the program's own name, so test lines start with one before any switch.
 */
#include "frontend/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/RunState.h"

namespace {

std::vector<std::string> tokens(const char* line) {
  std::vector<std::string> out;
  char token[kTokenCapacity];
  const char* p = line;
  while ((p = nextCommandToken(p, token)) != nullptr) out.push_back(token);
  return out;
}

// The state is static and reused, so it is reset before each parse; otherwise switches from an
// earlier line would show up in the next result. Callers get a copy.
RunState parsed(const char* line) {
  static RunState state;
  state = RunState();
  parseCommandLine(line, state);
  return state;
}

}  // namespace

TEST(CommandLine, Tokenizer) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens("  a\tb  "), (V{"a", "b"}));
  EXPECT_EQ(tokens("\"-dC:\\Program Files\\App\" x"), (V{"-dC:\\Program Files\\App", "x"}));
  EXPECT_EQ(tokens("-d\"C:\\a b\""), (V{"-dC:\\a b"}));
  EXPECT_EQ(tokens("a\"\"b"), (V{"a\"b"}));        // two quotes: one literal
  EXPECT_EQ(tokens("\"\"\"a b\""), (V{"\"a b"}));  // three: open, then a literal
  EXPECT_EQ(tokens("\"a \"\" b\""), (V{"a \" b"}));
  EXPECT_EQ(tokens(""), V{});
  EXPECT_EQ(tokens("   "), V{});
}

TEST(CommandLine, LongTokenContinuesAsNextToken) {
  // Nothing is dropped at the token limit: 1023 characters fill the first buffer with its zero,
  // and the other 477 come out as a second token.
  std::string line(1500, 'x');
  std::vector<std::string> t = tokens(line.c_str());
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].size(), 1023u);
  EXPECT_EQ(t[1].size(), 477u);
}

TEST(CommandLine, Switches) {
  struct Case {
    const char* line;
    int silent;
    bool given;
  } silentCases[] = {
      {"sfx -s", 1, true},   {"sfx -s1", 1, true}, {"sfx /S2", 2, true}, {"sfx -s3", 0, false},
      {"sfx -sx", 0, false}, {"sfx s", 0, false},  {"-s", 0, false},  // the first token is the
                                                                      // program's own name
  };
  for (const Case& c : silentCases) {
    RunState s = parsed(c.line);
    EXPECT_EQ(s.SilentMode, c.silent) << c.line;
    EXPECT_EQ(s.SilentSwitchGiven, c.given) << c.line;
  }

  // "-spx -q" must be read as setup parameters and not as -s, so SilentMode stays 0. The quotes
  // keep its blank inside one token. Letter case does not matter, and the unknown /x is passed
  // over.
  RunState s = parsed("sfx \"-dC:\\My Apps\" -ptop \"-spx -q\" /x -EL nonswitch");
  EXPECT_STREQ(s.DestinationSwitch, "C:\\My Apps");
  EXPECT_STREQ(s.PasswordSwitch, "top");
  EXPECT_STREQ(s.SetupParameters, "x -q");
  EXPECT_TRUE(s.NoElevation);
  EXPECT_EQ(s.SilentMode, 0);

  // This switch has to match in full, unlike -d and -p, which take the rest of the token as their
  // value.
  EXPECT_FALSE(parsed("sfx -elx").NoElevation);
  EXPECT_FALSE(parsed("sfx el").NoElevation);
  EXPECT_STREQ(parsed("sfx -D").DestinationSwitch, "");
}

TEST(CommandLine, PasswordIsCutTo127Characters) {
  std::string line = "sfx -p" + std::string(300, 'k');
  RunState s = parsed(line.c_str());
  EXPECT_EQ(std::string(s.PasswordSwitch), std::string(127, 'k'));
}

// Other tokens keep their quotes, and the blank before a removed one goes with it. "-sp-p" stays,
// since -p counts only at the start of a token.
TEST(CommandLine, ChildCommandLineLeavesPasswordsOut) {
  struct Case {
    const char* line;
    const char* forChildren;
  } cases[] = {
      {"setup.exe -s -psecret -dC:\\x", "setup.exe -s -dC:\\x"},
      {"\"C:\\a b\\setup.exe\" \"-pmy secret\" /s2", "\"C:\\a b\\setup.exe\" /s2"},
      {"setup.exe /Ptop", "setup.exe"},
      {"-pself -s", "-pself -s"},  // the program's own name is not a switch
      {"setup.exe -sp-p", "setup.exe -sp-p"},
      {"setup.exe", "setup.exe"},
  };
  for (const Case& c : cases) {
    char out[256];
    commandLineWithoutPasswords(c.line, out, sizeof out);
    EXPECT_STREQ(out, c.forChildren) << c.line;
  }
  // a password longer than one token is left out whole
  std::string line = "setup.exe -p" + std::string(3000, 's') + " -s";
  // The result is never longer than the input here, so the line's length plus a zero is enough
  // room.
  std::string out(line.size() + 1, '\0');
  commandLineWithoutPasswords(line.c_str(), &out[0], out.size());
  EXPECT_STREQ(out.c_str(), "setup.exe -s");
}
