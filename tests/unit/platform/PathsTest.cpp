/*
 * Checks the cleaning of archive paths, which must never yield a name outside the destination, and
 * the helpers that split, repair and convert names. The cleaning is tested with a table of exact
 * results and with every short mix of awkward pieces, both passing through the same check. Many
 * functions exist in a narrow and a wide form, and selected cases are repeated with wide text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Paths.h"

namespace {

std::string clean(const std::string& path) {
  char buffer[NameBufferSize];
  cleanArchivePath(path.c_str(), buffer);
  return buffer;
}

// What must never come out of the cleaning, whatever went in.
void expectInsideDestination(const std::string& cleaned, const std::string& input) {
  // The ASSERTs below leave only this helper, so the trace is what names the input that failed.
  SCOPED_TRACE("input: " + input + "  cleaned: " + cleaned);
  ASSERT_FALSE(!cleaned.empty() && isPathSeparator(cleaned[0]));
  ASSERT_FALSE(cleaned.size() >= 2 && cleaned[1] == ':');
  // With a separator at both ends and one kind of separator throughout, a parent step at the
  // start, middle or end is found by one search. A name such as "..abc" does not match.
  std::string wrapped = "\\" + cleaned + "\\";
  for (char& c : wrapped)
    if (c == '/') c = '\\';
  ASSERT_EQ(wrapped.find("\\..\\"), std::string::npos);
}

TEST(CleanArchivePath, HostileNamesStayInsideTheDestination) {
  // In these cases a parent step drops everything before it, so "..\../x/..\a" leaves just "a". A
  // leading "..." is removed, but one in the middle stays. Server and share go only when written
  // with backslashes: "//server/share/a" keeps both names.
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"..\\..\\x\\a.txt", "x\\a.txt"},
      {"../../x/a.txt", "x/a.txt"},
      {"..\\../x/..\\a", "a"},
      {"dir\\..\\..\\a", "a"},
      {"dir/../../a", "a"},
      {"a\\..\\b", "b"},
      {"C:\\dir\\a.txt", "dir\\a.txt"},
      {"C:..\\a", "a"},
      {"C:\\..\\a", "a"},
      {"\\\\server\\share\\a.txt", "a.txt"},
      {"\\\\server\\share\\..\\a.txt", "a.txt"},
      {"\\\\server", "server"},
      {"//server/share/a", "server/share/a"},
      {"\\.\\a", "a"},
      {"\\\\?\\C:\\a", "a"},
      {"///a", "a"},
      {".\\.\\..\\a", "a"},
      {"..", ""},
      {"../", ""},
      {"\\..", ""},
      {"...\\a", "a"},
      {"C:", ""},
      {"C:C:\\a", "a"},
      {"a\\...\\b", "a\\...\\b"},
      {"..abc", "..abc"},
      {".\\..x", "..x"},
      {"a\\b..\\c", "a\\b..\\c"},
      {"a\\..", ""},  // a parent step at the end is dropped with all before it
      {"link/..", ""},
      {"plain.txt", "plain.txt"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean(c.input), c.expected) << "input: " << c.input;
    expectInsideDestination(clean(c.input), c.input);
  }
}

TEST(CleanArchivePath, EveryMixOfParentStepsAndSeparatorsIsRemoved) {
  // All sequences of up to six pieces from a hostile alphabet: whatever the mix, nothing of the
  // result may climb out of the destination.
  const char* pieces[] = {"..", ".", "\\", "/", "C:", "\\\\s\\h\\", "a"};
  const int n = sizeof pieces / sizeof pieces[0];
  // Works like an odometer with one digit per piece. For length 2 it runs through 7 * 7 = 49
  // inputs, and for all lengths together through 137,256.
  int counters[6] = {0};
  for (int length = 1; length <= 6; length++) {
    for (;;) {
      std::string input;
      for (int i = 0; i < length; i++) input += pieces[counters[i]];
      expectInsideDestination(clean(input), input);
      // A digit that reaches n goes back to zero and carries into the next. When the carry runs
      // past the last digit all counters are zero again, ready for the next length.
      int i = 0;
      while (i < length && ++counters[i] == n) counters[i++] = 0;
      if (i == length) break;
    }
  }
}

TEST(CleanArchivePath, WideFormMatchesAndInPlaceOutputWorks) {
  WideChar wide[NameBufferSize];
  const char16_t* source = u"C:\\..\\..\\x\\\u4e2d.txt";
  copyTerminated(wide, reinterpret_cast<const WideChar*>(source), NameBufferSize);
  // Source and destination are the same buffer, so the cleaned text has to move towards the front
  // without overwriting characters still to be read.
  cleanArchivePath(wide, wide);
  EXPECT_EQ(std::u16string(wide), u"x\\\u4e2d.txt");

  char same[NameBufferSize] = "\\\\srv\\share\\dir\\f";
  const char* start = cleanArchivePath(same, same);
  EXPECT_STREQ(same, "dir\\f");
  EXPECT_STREQ(start, "dir\\f");  // the cleaned start inside the (now rewritten) buffer
}

TEST(CleanArchivePath, ResultIsCutTo1023Characters) {
  std::string longPath = "..\\" + std::string(3000, 'x');
  char buffer[NameBufferSize];
  const char* start = cleanArchivePath(longPath.c_str(), buffer);
  EXPECT_EQ(std::string(buffer).size(), 1023u);
  // The returned pointer leads into the input, behind the removed "..\", so it still sees all 3000
  // characters; only the copy in the buffer is cut.
  EXPECT_EQ(std::string(start).size(), 3000u);

  // A cut right behind ‹\..› of a longer name such as ‹\..x› leaves no parent step at the end.
  for (size_t prefix : {1020u, 1019u, 1021u}) {
    std::string path = std::string(prefix, 'a') + "\\..x\\tail";
    cleanArchivePath(path.c_str(), buffer);
    std::string cut(buffer);
    SCOPED_TRACE(cut.substr(cut.size() - 5));
    EXPECT_LE(cut.size(), 1023u);
    EXPECT_FALSE(cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "\\..") == 0);
  }
  WideChar wide[3000];
  // 1020 + 4 = 1024 characters, one more than fits. The cut would leave "\.." at the end, so both
  // dots go as well and the result ends in the separator.
  std::u16string widePath = std::u16string(1020, u'a') + u"\\..x";
  copyTerminated(wide, reinterpret_cast<const WideChar*>(widePath.c_str()), 3000);
  WideChar wideCut[NameBufferSize];
  cleanArchivePath(wide, wideCut);
  EXPECT_EQ(std::u16string(wideCut), std::u16string(1020, u'a') + u"\\");
}

TEST(PathNames, NamePartsAndFolderParts) {
  // The separator before the name goes too, except where it marks a root: "C:\file" leaves "C:\"
  // and "\file" leaves "\", since without it the path would mean another folder. A drive prefix is
  // never part of the name.
  struct Case {
    const char* path;
    const char* name;
    const char* withoutName;
  } cases[] = {
      {"C:\\dir\\file", "file", "C:\\dir"},
      {"C:\\file", "file", "C:\\"},
      {"dir\\file", "file", "dir"},
      {"file", "file", ""},
      {"C:file", "file", "C:"},
      {"C:", "", "C:"},
      {"dir\\", "", "dir"},
      {"a/b/c", "c", "a/b"},
      {"\\file", "file", "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(pointToName(c.path), c.name) << c.path;
    char path[NameBufferSize];
    copyTerminated(path, c.path, sizeof path);
    removeNameFromPath(path);
    EXPECT_STREQ(path, c.withoutName) << c.path;
  }
  // Eight bytes hold seven characters and the terminating null, so "abc\defgh" is cut after the f.
  char folder[8];
  copyFolderPart("abc\\defgh\\x", folder, sizeof folder);
  EXPECT_STREQ(folder, "abc\\def");  // cut to the buffer
  EXPECT_EQ(std::u16string(pointToName(u"d\\\u00e9.txt")), u"\u00e9.txt");
}

TEST(PathNames, ExtensionsAndWildcards) {
  EXPECT_STREQ(getExtension("dir.x\\name.TXT"), ".TXT");
  // The dot belongs to the folder, so the name has no extension, and the answer is null instead of
  // an empty string.
  EXPECT_EQ(getExtension("dir.x\\name"), nullptr);
  EXPECT_TRUE(hasExtension("a\\readme.TXT", "txt"));
  EXPECT_FALSE(hasExtension("a\\readme", "txt"));
  EXPECT_TRUE(hasWildcards("a*", nullptr));
  EXPECT_FALSE(hasWildcards("a*", u"plain"));  // a non-empty wide name decides
  EXPECT_TRUE(hasWildcards("plain", u"a?"));
  EXPECT_TRUE(hasWildcards("a?", u""));
}

TEST(PathNames, UsableNames) {
  // A colon is accepted only as the second character, where it can follow a drive letter. A space
  // right before a separator is replaced as well. An empty name is not usable, but there is
  // nothing in it to repair.
  struct Case {
    const char* name;
    bool usable;
    const char* repaired;
  } cases[] = {
      {"a:b", true, "a:b"},
      {"ab:c", false, "ab_c"},
      {"ab:c?d", false, "ab_c_d"},
      {"", false, ""},
      {"a\x01z", false, "a_z"},
      {"dir \\x", false, "dir_\\x"},
      {"a<b>c|d\"e*", false, "a_b_c_d_e_"},
      {"ok name.txt", true, "ok name.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsableName(c.name), c.usable) << c.name;
    char name[NameBufferSize];
    copyTerminated(name, c.name, sizeof name);
    makeNameUsable(name);
    EXPECT_STREQ(name, c.repaired) << c.name;
  }
}

TEST(PathNames, RootsSlashesAndVersions) {
  char root[NameBufferSize];
  getPathRoot("c:\\dir\\x", root);
  EXPECT_STREQ(root, "c:\\");
  getPathRoot("\\\\server\\share\\dir", root);
  EXPECT_STREQ(root, "\\\\server\\share\\");
  getPathRoot("\\\\server\\share", root);
  EXPECT_STREQ(root, "\\\\server\\share");
  // A server without a share is no root, so the result is empty.
  getPathRoot("\\\\server", root);
  EXPECT_STREQ(root, "");
  getPathRoot("dir\\x", root);
  EXPECT_STREQ(root, "");
  EXPECT_TRUE(isDriveLetterPath("z:x"));
  EXPECT_FALSE(isDriveLetterPath("1:x"));

  char text[16] = "a/b/c";
  slashesToBackslashes(text);
  EXPECT_STREQ(text, "a\\b\\c");
  // "a\b\c" needs six bytes with its null. The buffer starts out filled so that the empty result
  // proves it was written to.
  char small[4] = "zzz";
  slashesToBackslashes(text, small, sizeof small);
  EXPECT_STREQ(small, "");  // does not fit: emptied, never cut

  char name[32] = "file.txt;12";
  WideChar wide[32];
  copyTerminated(wide, u"file.txt;7", 32);
  // Both names carry a version and the narrow 12 wins over the wide 7. With true the suffix is cut
  // from both.
  EXPECT_EQ(splitVersionSuffix(name, wide, true), 12u);
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(std::u16string(wide), u"file.txt");
  char plain[32] = "file;";
  copyTerminated(wide, u"file;7", 32);
  // There are no digits behind the narrow semicolon, so the 7 comes from the wide name. With false
  // the name keeps its text.
  EXPECT_EQ(splitVersionSuffix(plain, wide, false), 7u);  // the wide number fills in
  EXPECT_STREQ(plain, "file;");

  WideChar buffer[NameBufferSize];
  // Without a wide name the narrow one is converted with the help of the buffer; a wide name that
  // is given takes precedence.
  EXPECT_EQ(std::u16string(wideNameOf("abc", nullptr, buffer)), u"abc");
  EXPECT_EQ(std::u16string(wideNameOf("abc", u"wide", buffer)), u"wide");
}

}  // namespace
