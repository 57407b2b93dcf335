/*
 * Checks how numbered texts are looked up, translated and handed out, and how the conversions in a
 * format are listed. resourceText returns a pointer into a rotating set of buffers, so a result
 * kept across many calls must be copied. The translator is global state: the test that installs
 * one removes it again, or later tests would see replaced texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Texts.h"

namespace {

// The translators below call this while a lookup is running, so it must read the table without
// going through the translator, or the calls would never end.
std::string resourceTextUntranslated(int id) {
  char buffer[ResourceTextSize];
  loadStringTableText(id, buffer, sizeof buffer);
  return buffer;
}

TEST(ResourceText, TableTextsAndUnknownIds) {
  EXPECT_STREQ(resourceText(TextClose), "\xE5\x85\xB3\xE9\x97\xAD");  // 关闭
  EXPECT_STREQ(resourceText(TextFileHeaderBroken),
               "\xE6\x96\x87\xE4\xBB\xB6\"%s\"\xE5\xA4\xB4\xE6\x8D\x9F\xE5\x9D\x8F");
  EXPECT_NE(strchr(resourceText(TextErrorsOccurred), '\n'), nullptr);
  EXPECT_STREQ(resourceText(122), "");
  EXPECT_STREQ(resourceText(99999), "");
  // The std::string copy keeps the text whatever later calls do to the rotating buffers.
  std::string intro = resourceText(150);
  EXPECT_EQ(intro.find("<style>body{font-family:\"Arial,"), 0u);
  EXPECT_NE(intro.find(";font-size:12;}</style>"), std::string::npos);
  // The list leaves out 122 and 134 to 149; 122 is expected to be empty above.
  for (int id : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                 113, 114, 115, 116, 117, 118, 119, 120, 121, 123, 124, 125, 126,
                 127, 128, 129, 130, 131, 132, 133, 150, 151, 152, 153, 154, 155})
    EXPECT_STRNE(resourceText(id), "") << id;
}

TEST(ResourceText, EightRotatingResults) {
  const char* first = resourceText(TextClose);
  for (int i = 0; i < 7; i++) resourceText(TextError);
  EXPECT_STREQ(first, "\xE5\x85\xB3\xE9\x97\xAD");  // still intact after seven more calls
  resourceText(TextError);
  // The call in this line is the tenth and fills the next buffer, so first still shows what the
  // ninth call wrote.
  EXPECT_STREQ(first, resourceText(TextError));  // the ninth call reused its buffer
}

TEST(ResourceText, TheTranslatorReplacesTexts) {
  setTextTranslator([](int, char* text, size_t capacity) {
    if (strcmp(text, "\xE5\x85\xB3\xE9\x97\xAD") == 0) snprintf(text, capacity, "Close");
  });
  EXPECT_STREQ(resourceText(TextClose), "Close");
  EXPECT_STRNE(resourceText(TextError), "Close");
  setTextTranslator(nullptr);
  EXPECT_STRNE(resourceText(TextClose), "Close");
  // A translation of a format that asks for other arguments is not used.
  setTextTranslator([](int, char* text, size_t capacity) {
    // The id is ignored, so the text is recognised by its content. snprintf halves each doubled
    // percent sign: the result is "100%% open %s".
    if (resourceTextUntranslated(TextCannotOpen) == text)
      snprintf(text, capacity, "100%%%% open %%s");
    if (resourceTextUntranslated(TextExtracting) == text) snprintf(text, capacity, "%%d of %%s");
    // This yields "%n", a conversion that the built-in text does not have, so the built-in text
    // must come back.
    if (resourceTextUntranslated(TextClose) == text) snprintf(text, capacity, "%%n");
  });
  EXPECT_STREQ(resourceText(TextCannotOpen), "100%% open %s");  // the same conversions: used
  EXPECT_EQ(resourceText(TextExtracting), resourceTextUntranslated(TextExtracting));
  EXPECT_EQ(resourceText(TextClose), resourceTextUntranslated(TextClose));
  setTextTranslator(nullptr);
  // Four bytes are free beside the terminator: the first three-byte character fits, the second
  // does not.
  char small[5];
  EXPECT_TRUE(loadStringTableText(TextClose, small, sizeof small));
  EXPECT_STREQ(small, "\xE5\x85\xB3");  // cut at a character boundary
}

TEST(FormatConversions, ListsEachConversionWithItsFlags) {
  char out[64];
  formatConversions("%s of %5.2f, 100%% done (%-*d)", out, sizeof out);
  EXPECT_STREQ(out, "%s%5.2f%-*d");
  formatConversions("%*s", out, sizeof out);
  EXPECT_STREQ(out, "%*s");  // the width star belongs to the conversion, so "%*d" differs
  formatConversions("no conversions %%", out, sizeof out);
  EXPECT_STREQ(out, "");
  // Two characters and the terminator fill the capacity of 3, so "%d" is left out.
  formatConversions("%s %d", out, 3);
  EXPECT_STREQ(out, "%s");  // cut to the capacity
}

}  // namespace
