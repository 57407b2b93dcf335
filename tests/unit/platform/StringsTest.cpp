#include <gtest/gtest.h>

#include <string>

#include "platform/Strings.h"

namespace {

std::u16string decode(const char* utf8, size_t capacity = 64) {
  WideChar buffer[64];
  utf8ToWide(utf8, buffer, capacity);
  return buffer;
}

TEST(Utf8ToWide, SequencesOfEachLength) {
  EXPECT_EQ(decode("A\xC3\xA9\xE4\xB8\xAD"), u"A\u00e9\u4e2d");
  EXPECT_EQ(decode("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));  // high unit first
}

TEST(Utf8ToWide, StopsAtTheFirstInvalidOrCutSequence) {
  struct Case {
    const char* input;
    std::u16string expected;
  } cases[] = {
      {"ab\xFFz", u"ab"},            // a byte that starts no sequence
      {"ab\xC3z", u"ab"},            // continuation byte missing
      {"ab\xE4\xB8", u"ab"},         // cut at the end of the text
      {"ab\x80z", u"ab"},            // a lone continuation byte
      {"a\xF4\x90\x80\x80z", u"a"},  // above U+10FFFF
      {"\xC1\x81x", u"Ax"},          // overlong forms are decoded, not rejected
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.expected) << c.input;
}

TEST(Utf8ToWide, CapacityLimits) {
  EXPECT_EQ(decode("abc", 3), u"ab");  // one unit stays for the terminator
  // With only one free unit left, a surrogate pair does not fit and decoding stops before it.
  EXPECT_EQ(decode("a\xF0\x9F\x98\x80", 3), u"a");
  EXPECT_EQ(decode("a\xF0\x9F\x98\x80", 4).size(), 3u);
  WideChar one[1] = {u'x'};
  utf8ToWide("abc", one, 1);
  EXPECT_EQ(one[0], 0);
}

TEST(WideToUtf8, RoundTripAndCutAtCharacterBoundary) {
  const char* text = "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  WideChar wide[32];
  utf8ToWide(text, wide, 32);
  char back[32];
  EXPECT_TRUE(wideToUtf8(wide, back, sizeof back));
  EXPECT_STREQ(back, text);
  char small[5];
  EXPECT_FALSE(wideToUtf8(wide, small, sizeof small));
  EXPECT_STREQ(small, "x\xC3\xA9");  // the three-byte character did not fit whole
  const WideChar lone[] = {0xD800, u'a', 0};
  EXPECT_TRUE(wideToUtf8(lone, back, sizeof back));
  EXPECT_STREQ(back,
               "\xEF\xBF\xBD"
               "a");
}

TEST(AnsiWide, ConversionsReportWhenTheResultDoesNotFit) {
  WideChar wide[4];
  EXPECT_TRUE(ansiToWide("abc", wide, 4));
  EXPECT_FALSE(ansiToWide("abcd", wide, 4));
  EXPECT_EQ(wide[0], 0);
  char ansi[4];
  EXPECT_TRUE(wideToAnsi(u"abc", ansi, 4));
  EXPECT_FALSE(wideToAnsi(u"\u00e9\u00e9", ansi, 4));
  EXPECT_STREQ(ansi, "");
}

TEST(LittleEndianWide, BothDirectionsStopAtTheTerminator) {
  uint8_t bytes[8];
  fillBytes(bytes, 0xEE, sizeof bytes);
  wideToLeBytes(u"\u1234A", bytes, 4);
  const uint8_t expected[] = {0x34, 0x12, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(compareBytes(bytes, expected, 8), 0);
  WideChar wide[4] = {9, 9, 9, 9};
  leBytesToWide(bytes, wide, 4);
  EXPECT_EQ(std::u16string(wide), u"\u1234A");
  EXPECT_EQ(wide[3], 9);
}

TEST(OemCodePage, Cp437NamesBecomeUtf8) {
  ASSERT_TRUE(setOemCodePage("CP437"));
  char out[32];
  oemToAnsi("\x81\x94-\xE1", out, sizeof out);  // ü ö - ß
  EXPECT_STREQ(out, "\xC3\xBC\xC3\xB6-\xC3\x9F");
  oemToAnsi("\x81\x81", out, 4);  // cut at a character boundary, never inside one
  EXPECT_STREQ(out, "\xC3\xBC");
  oemToAnsi("name.txt", out, 5);  // ASCII as it is, cut at the same length
  EXPECT_STREQ(out, "name");
  char oem[32];
  ansiToOem(
      "\xC3\xBC"
      "a",
      oem, sizeof oem);
  EXPECT_STREQ(oem,
               "\x81"
               "a");
  EXPECT_EQ(upperOemChar('\x81'), '\x9A');  // ü -> Ü in CP437
  EXPECT_EQ(upperOemChar('i'), 'I');
  EXPECT_EQ(upperOemChar('1'), '1');
  EXPECT_FALSE(setOemCodePage("NO-SUCH-CODE-PAGE"));
  oemToAnsi("\x81", out, sizeof out);
  EXPECT_STREQ(out, "\xC3\xBC");  // the previous code page stays
  ASSERT_TRUE(setOemCodePage("CP866"));
  oemToAnsi("\x80", out, sizeof out);  // Cyrillic А
  EXPECT_STREQ(out, "\xD0\x90");
  ASSERT_TRUE(setOemCodePage("IBM037"));  // its bytes below 0x80 are no ASCII
  oemToAnsi("a", out, sizeof out);
  EXPECT_STREQ(out, "/");
  ASSERT_TRUE(setOemCodePage("CP437"));
}

TEST(OemCodePage, ConvertsInPlace) {
  ASSERT_TRUE(setOemCodePage("CP437"));
  char text[32] = "\x81\x94-\xE1";  // ü ö - ß, longer once converted
  oemToAnsi(text, text, sizeof text);
  EXPECT_STREQ(text, "\xC3\xBC\xC3\xB6-\xC3\x9F");
  ansiToOem(text, text, sizeof text);
  EXPECT_STREQ(text, "\x81\x94-\xE1");
}

TEST(Comparisons, CaseAndOrder) {
  EXPECT_EQ(compareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(compareNoCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
  EXPECT_LT(compareNoCase("abc", "abd"), 0);
  EXPECT_GT(compareNoCase("abcd", "ABC"), 0);
  EXPECT_EQ(compareNoCaseN("readme.txt", "README.doc", 7), 0);
  EXPECT_NE(compareNoCaseN("readme", "READ", 6), 0);
  EXPECT_EQ(compareExact("a", "b"), -1);
  EXPECT_EQ(compareExact("b", "a"), -1);  // no order
  EXPECT_EQ(compareN("abX", "abY", 2), 0);
  EXPECT_EQ(compareN("ab", "ab", 10), 0);  // stops after the terminator
  EXPECT_EQ(upperAnsiChar('q'), 'Q');
}

TEST(PlainRoutines, CopyingAndParsing) {
  char dest[8] = "zzzzzzz";
  copyAtMost(dest, "abc", 3);
  EXPECT_EQ(std::string(dest, 7), "abczzzz");  // n reached: not terminated
  copyAtMost(dest, "ab", 5);
  EXPECT_STREQ(dest, "ab");
  char four[4];
  copyTerminated(four, "abcdef", 4);
  EXPECT_STREQ(four, "abc");
  char overlap[16] = "0123456789";
  copyTerminated(overlap + 2, overlap, 6);
  EXPECT_STREQ(overlap, "0101234");
  EXPECT_EQ(parseDecimal("12ab"), 12u);
  EXPECT_EQ(parseDecimal("ab"), 0u);
  EXPECT_EQ(parseDecimal(u"0042x"), 42u);
  char bytes[] = "abcdef";
  moveBytes(bytes + 1, bytes, 4);
  EXPECT_STREQ(bytes, "aabcdf");
}

TEST(PlainRoutines, FormatTextKeepsTheSystemLimit) {
  char buffer[2048];
  std::string big(3000, 'x');
  int n = formatText(buffer, sizeof buffer, "%s", big.c_str());
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(std::string(buffer).size(), 1023u);
  char small[6];
  EXPECT_EQ(formatText(small, sizeof small, "%d-%s", 12, "abcdef"), 5);
  EXPECT_STREQ(small, "12-ab");
}

}  // namespace
