/*
 * Checks the path rules for deleting, for recognising root folders and for remembering a
 * destination. The functions are called directly on strings, with no host or run state, and both
 * slash forms appear as separators. Stored destinations are corrected in the caller's own buffer,
 * while value names go to a separate one.
 */
#include "frontend/ActionPaths.h"

#include <gtest/gtest.h>

#include <string>

// The decision is made on the text of the mask: "sub/../x" is refused although it would end up
// inside again. Parts made of dots and blanks, such as "...", count like "..", but dots within a
// name, as in "a..b", do not.
TEST(DeleteMask, StaysInsideTheDestination) {
  struct Case {
    const char* value;
    bool confined;
  } cases[] = {
      {"*.tmp", true},
      {"old\\*.*", true},
      {"sub/file.txt", true},
      {"..name.txt", true},
      {"a..b\\*", true},
      {"*.*", true},
      {"..\\*", false},
      {"..", false},
      {"sub\\..\\..\\*", false},
      {"sub/../x", false},
      {"..  \\*", false},
      {"...\\*", false},
      {". .\\*", false},
      {"sub\\..", false},
      {".\\*.tmp", true},
      {"C:\\Windows\\*", false},
      {"c:*.*", false},
      {"\\*.*", false},
      {"/etc/*", false},
      {"\\\\server\\share\\*", false},
      {"file.txt:stream", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isConfinedDeleteMask(c.value), c.confined) << c.value;
}

// A server with its share counts as a root just like a drive, with or without the drive's
// backslash.
TEST(DeleteMask, RootFolders) {
  struct Case {
    const char* path;
    bool root;
  } cases[] = {
      {"C:\\", true},
      {"C:", true},
      {"D:\\Setup", false},
      {"\\\\server\\share\\", true},
      {"\\\\server\\share\\app", false},
      {"C:\\a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRootFolder(c.path), c.root) << c.path;
}

// Each colon, slash and backslash becomes one "%", so "C:\" gives "C%%" and the name keeps the
// length of the path.
TEST(RememberedDestination, ValueName) {
  char name[1024];
  rememberedValueName("C:\\Program Files\\App", name, sizeof name);
  EXPECT_STREQ(name, "C%%Program Files%App");
  rememberedValueName("\\\\srv/share", name, sizeof name);
  EXPECT_STREQ(name, "%%srv%share");
}

TEST(RememberedDestination, StoredValueIsChecked) {
  struct Case {
    std::string stored;
    bool accepted;
    const char* result;
  } cases[] = {
      {"D:\\App", true, "D:\\App"},
      {"D:\\My App  ", true, "D:\\My App"},
      {"\\\\server\\share\\App", true, "\\\\server\\share\\App"},
      {"App\\sub", true, "App\\sub"},
      {"..\\..\\Windows", false, nullptr},
      {"D:\\App\\..\\..\\Windows", false, nullptr},
      {"D:\\App\r\nX", false, nullptr},
      {"D:\\*", false, nullptr},
      {"D:\\App\"", false, nullptr},
      {"D:\\App:stream", false, nullptr},
      {"1:\\App", false, nullptr},
      {"", false, nullptr},
      {std::string(1100, 'a'), false, nullptr},
  };
  for (const Case& c : cases) {
    // The function shortens the text in place, so it gets a writable copy. Trimming does not
    // change the string's size(), hence the comparison through c_str().
    std::string path = c.stored;
    EXPECT_EQ(acceptRememberedDestination(&path[0]), c.accepted) << c.stored;
    if (c.accepted) {
      EXPECT_STREQ(path.c_str(), c.result);
    }
  }
}
