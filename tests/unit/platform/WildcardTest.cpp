/*
 * Checks name matching in two layers, each driven by a table of cases. matchWildcard compares one
 * pattern with one name, and matchPath adds folders and separators to that. Both ignore the case
 * of letters.
 */
#include <gtest/gtest.h>

#include "platform/Wildcard.h"

namespace {

// A pattern must cover the whole name, so "*b" fails on "abc". "*.*" also takes names without a
// dot, while "*." takes only names with no extension. A "?" stands for exactly one character:
// "x.tt" has none left for the one in "*.t?t".
TEST(MatchWildcard, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything.txt", true},
      {"*", "", true},
      {"*.*", "readme", true},
      {"*.*", "readme.txt", true},
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "readme.txt", false},
      {"readme.*", "readme", true},
      {"readme.*", "readme.txt", true},
      {"readme.*", "readmex", false},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "A.TXT", true},
      {"*.txt", "atxt", false},
      {"a?c", "abc", true},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"a**", "a", false},
      {"a*", "a", true},
      {"*b*", "abc", true},
      {"*b", "abc", false},
      {"", "", true},
      {"", "a", false},
      {"abc", "abcd", false},
      {"*.t?t", "x.txt", true},
      {"*.t?t", "x.tt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchWildcard(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

// A mask without wildcards also covers everything below a folder of that name, but only at a
// separator, so "docs" does not take "docsa.txt". A wildcard mask reaches into subfolders. A last
// name part starting with "__vok" in either case is refused even by "*".
TEST(MatchPath, Cases) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"docs", "docs", true},
      {"docs", "docs\\x\\y.txt", true},
      {"DOCS", "docs/x", true},
      {"docs", "docsa.txt", false},
      {"readme.txt", "readme.txt", true},
      {"readme.txt", "docs\\readme.txt", false},
      {"*.txt", "readme.txt", true},
      {"*.txt", "docs\\readme.txt", true},
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\*.txt", "docs\\sub\\a.txt", true},
      {"docs\\*.txt", "other\\a.txt", false},
      {"docs\\readme.txt", "docs\\readme.txt", true},
      {"docs\\readme.txt", "docs\\other.txt", false},
      {"d*\\a.txt", "docs\\a.txt", true},
      {"docs\\", "docs\\a.txt", true},
      {"*", "__vok_scratch", false},
      {"*", "dir\\__VOK_x.tmp", false},
      {"*", "dir\\_vok_x.tmp", true},
      {"*", "dir\\file", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchPath(c.mask, c.name), c.matches) << "mask " << c.mask << " name " << c.name;
  }
}

}  // namespace
