/*
 * Checks how a setup command is divided into a file name and its parameters. splitSetupCommand
 * takes a writable command and a name buffer with its size, and reports failure by its result.
 */
#include "frontend/SetupCommand.h"

#include <gtest/gtest.h>

#include <string>

// An unquoted name ends at a blank, or at a "/" that is not its first character; further blanks
// before the parameters are skipped. A quote without a partner is dropped and the rest is split as
// if unquoted.
TEST(SetupCommand, SplitsNameAndParameters) {
  struct Case {
    const char* value;
    const char* file;
    const char* parameters;  // null: none
  } cases[] = {
      {"setup.exe /S", "setup.exe", "/S"},
      {"setup.exe/S", "setup.exe", "/S"},
      {"\"My Setup.exe\" -q", "My Setup.exe", "-q"},
      {"\"My Setup.exe\"", "My Setup.exe", nullptr},
      {"readme.txt", "readme.txt", nullptr},
      {"driver.inf", "driver.inf", nullptr},
      {"/weird", "/weird", nullptr},  // a "/" only splits after a character of the name
      {"bin\\setup.exe  -a -b", "bin\\setup.exe", "-a -b"},
      {"\"unmatched quote.exe", "unmatched", "quote.exe"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string command = c.value;
    char file[1024];
    // Starts as null, since a command without parameters is expected to end with null and not with
    // an empty string.
    const char* parameters = nullptr;
    ASSERT_TRUE(splitSetupCommand(&command[0], file, sizeof file, &parameters)) << c.value;
    EXPECT_STREQ(file, c.file) << c.value;
    if (c.parameters == nullptr) {
      EXPECT_EQ(parameters, nullptr) << c.value;
    } else {
      EXPECT_STREQ(parameters, c.parameters) << c.value;
    }
  }
}

// Forty characters cannot fit into 16, and the name is then emptied rather than cut, so no
// shortened file name can be run by mistake.
TEST(SetupCommand, NameLongerThanItsBufferIsRefused) {
  std::string command(40, 'a');
  char file[16];
  const char* parameters = nullptr;
  EXPECT_FALSE(splitSetupCommand(&command[0], file, sizeof file, &parameters));
  EXPECT_STREQ(file, "");
}
