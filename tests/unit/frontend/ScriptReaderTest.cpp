/*
 * Checks the reading of script text: lines split into name and value, comma-separated fields,
 * multi-line text blocks and message escapes. The readers share one pattern, in which each call
 * returns the position for the next one and null ends the loop; the helpers below collect such
 * loops into vectors. Values pass through a host object for environment expansion, so a small host
 * stands behind the line tests. Several cases probe buffer limits, where overlong input is cut or
 * continued.
 */
#include "frontend/ScriptReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/ScriptHost.h"

namespace {

// Expands only %HOME%, enough to see that values are expanded and names are not.
class ExpandingHost : public ScriptHost {
 public:
  // The text is cut to capacity - 1 characters so that the closing zero still fits. The
  // replacement does not contain %HOME% itself, so the loop comes to an end.
  void expandEnvironment(const char* text, char* out, size_t capacity) override {
    std::string s = text;
    size_t at;
    while ((at = s.find("%HOME%")) != std::string::npos) s.replace(at, 6, "C:\\Users\\u");
    if (s.size() >= capacity) s.resize(capacity - 1);
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
  }
  void outOfMemory() override {}
  void setCaption(void*, const char*) override {}
  void setDestination(void*, const char*) override {}
  void addDestinationChoice(void*, const char*) override {}
  bool askYesNo(void*, const char*, const char*) override { return true; }
  void endDialog(void*, int) override {}
  void programFilesDir(char* out, size_t) override { out[0] = 0; }
  void tempPath(char* out, size_t) override { out[0] = 0; }
  int createFreshFolder(const char*) override { return 0; }
  void removeEmptyFolder(const char*) override {}
  bool fileExists(const char*) override { return false; }
  void recallDestination(char*) override {}
  void runSetupProgram(char*, bool) override {}
  void deleteMatching(const char*) override {}
  void placeShortcut(const ShortcutRequest&) override {}
};

struct Line {
  std::string name, value;
  bool cut, equals;
};

// Both buffers are overwritten by the next call, so each line is copied into strings before
// reading on.
std::vector<Line> lines(const std::string& text) {
  ExpandingHost host;
  std::vector<Line> out;
  static char name[kScriptLineCapacity], value[kScriptLineCapacity];
  ScriptLine info;
  const char* p = text.c_str();
  while ((p = readScriptLine(p, name, value, &info, &host)) != nullptr)
    out.push_back({name, value, info.cut, info.hadEquals});
  return out;
}

std::vector<std::string> fields(const char* value) {
  std::vector<std::string> out;
  char field[kScriptLineCapacity];
  const char* p = value;
  while ((p = splitField(p, field, sizeof field)) != nullptr) out.push_back(field);
  return out;
}

// The caller owns the block and releases it with free, so it is copied first.
std::string block(const std::string& text) {
  char* b = readTextBlock(text.c_str());
  std::string s = b;
  std::free(b);
  return s;
}

}  // namespace

TEST(ScriptReader, LinesNamesAndValues) {
  // CR LF, a single LF and a single CR each end a line. "\r\r\n" therefore counts as two ends,
  // which brings the total to five.
  std::vector<Line> l = lines("Path=a=b\r\nPath = x\nfree text\r\r\nTitle=%HOME%\r");
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].name, "Path");
  EXPECT_EQ(l[0].value, "a=b");  // only the first "=" separates
  EXPECT_EQ(l[1].name, "Path ");
  EXPECT_EQ(l[1].value, " x");  // nothing is trimmed
  EXPECT_EQ(l[2].name, "free text");
  EXPECT_FALSE(l[2].equals);
  EXPECT_EQ(l[3].name, "");  // the lone CR before CR LF is an empty line
  EXPECT_EQ(l[4].value, "C:\\Users\\u");
  EXPECT_TRUE(l[4].equals);
  EXPECT_TRUE(lines("").empty());
}

TEST(ScriptReader, OverlongLineIsCutAndContinues) {
  std::string text = "Text=" + std::string(5000, 'v') + "\nSilent=1";
  std::vector<Line> l = lines(text);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_TRUE(l[0].cut);
  // The added 1 stands for the "=", which takes a place in the line but is in neither string.
  EXPECT_EQ(l[0].name.size() + 1 + l[0].value.size(), kScriptLineCapacity - 1);
  // The remainder of the 5005 characters has no "=" of its own, so all of it becomes the name of
  // the next line.
  EXPECT_EQ(l[1].name.size(), 5005u - (kScriptLineCapacity - 1));
  EXPECT_FALSE(l[1].cut);
  EXPECT_EQ(l[2].name, "Silent");
}

TEST(ScriptReader, SplitField) {
  using V = std::vector<std::string>;
  EXPECT_EQ(fields("a, b,\tc"), (V{"a", "b", "c"}));
  // Blanks are skipped only after a comma, so the first field keeps both of its own.
  EXPECT_EQ(fields(" a ,b"), (V{" a ", "b"}));  // blanks before a comma are kept
  EXPECT_EQ(fields("\"x, y\",z"), (V{"x, y", "z"}));
  EXPECT_EQ(fields("\"a\"\"b\""), (V{"a\"b"}));
  EXPECT_EQ(fields("\"\",b"), (V{"", "b"}));       // an empty quoted field
  EXPECT_EQ(fields("say \"hi"), (V{"say \"hi"}));  // an unmatched quote is a character
  EXPECT_EQ(fields("a,"), (V{"a"}));
  EXPECT_EQ(fields(""), V{});
  char field[8];
  EXPECT_EQ(splitField(nullptr, field, sizeof field), nullptr);
  // Eight bytes hold seven characters and the zero; the rest of the field is cut.
  splitField("abcdefghijkl", field, sizeof field);
  EXPECT_STREQ(field, "abcdefg");
}

TEST(ScriptReader, TextBlock) {
  // The closing brace ends the block, so "Silent=1" is not part of it. Blanks at the end of a line
  // are removed, those at its start stay, and line ends come out as CR LF.
  EXPECT_EQ(block("{\r\nHello  \r\n  World\r\n}\r\nSilent=1"), "Hello\r\n  World\r\n");
  EXPECT_EQ(block("one\ntwo"), "one\r\ntwo\r\n");
  EXPECT_EQ(block("a\r\n{\r\n}"), "a\r\n{\r\n");  // "{" is skipped only before any text
  EXPECT_EQ(block("}"), "");
  EXPECT_EQ(block(""), "");
  // a cut line gets no line break, so its rest joins it
  std::string longLine(5000, 'q');
  EXPECT_EQ(block(longLine + "\r\n}"), longLine + "\r\n");
}

TEST(ScriptReader, TextBlockStopsAtItsCapacity) {
  std::string text;
  // Each line takes 2002 characters with its break. 32 lines make 64064 and one more would make
  // 66066, so the block ends after a whole line and not in the middle of one.
  for (int i = 0; i < 40; ++i) text += std::string(2000, 'a' + i % 26) + "\r\n";
  std::string b = block(text);
  EXPECT_LT(b.size(), kTextBlockCapacity);
  EXPECT_EQ(b.size(), 32u * 2002u);  // the 33rd line would pass 65531 characters
}

TEST(ScriptReader, UnescapeMessage) {
  // In memory the text holds single backslashes. A backslash with n becomes a line feed, a double
  // one becomes one backslash and leaves the n after it alone, and \t is not an escape here, so it
  // stays.
  char text[] = "Line1\\nLine2 \\\\n \\t";
  unescapeMessage(text);
  EXPECT_STREQ(text, "Line1\nLine2 \\n \\t");
}
