/*
 * Checks the conversions between plain text and simple HTML, and the test that tells them apart.
 * textToHtml works within the caller's buffer, whereas htmlToText returns a new one that the
 * caller must free. The last test sends one text through both in turn.
 */
#include "html/HtmlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string toHtml(const std::string& text) {
  // Sized for the converted result and not for the input, because the conversion grows the text in
  // the same buffer.
  std::vector<char> buffer(textToHtmlCapacity(text.size()));
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = 0;
  EXPECT_TRUE(textToHtml(buffer.data(), buffer.size()));
  return buffer.data();
}

std::string toText(const std::string& html) {
  char* out = htmlToText(html.c_str());
  std::string result = out ? out : "<null>";
  std::free(out);
  return result;
}

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

}  // namespace

TEST(HtmlText, ClosingTagDecidesHtml) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"a</b>", true},
      {"a<b>", false},
      {"</abcdefghijklmnopqrst>", false},  // ">" 22 places after "<"
      {"</abcdefghijklmnopq>", true},      // ">" exactly 19 places after "<"
      {"</", false},
      {"x</>", true},  // ">" directly after "/" is 2 places after "<"
      {"", false},
      {"<style>x</style>", true},
  };
  for (const Case& c : cases) EXPECT_EQ(hasClosingTag(c.text), c.html) << c.text;
}

// The first blank of a run stays and each further one becomes "&nbsp;". A single line end is kept,
// while several in a row give one "<br>" fewer than their number.
TEST(HtmlText, TextToHtmlKeepsParagraphsAndBlankRuns) {
  EXPECT_EQ(kStyle.size(), 54u);
  struct Case {
    const char* text;
    const char* body;
  } cases[] = {
      {"a  b", "a &nbsp;b"},    {"a\r\nb", "a\r\nb"},
      {"a\r\n\r\nb", "a<br>b"}, {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"  x", " &nbsp;x"},      {"", ""},
      {"a\r\n\r\n", "a<br>"},
  };
  for (const Case& c : cases) EXPECT_EQ(toHtml(c.text), kStyle + c.body) << c.text;
}

TEST(HtmlText, TextToHtmlWorstCaseFitsItsBuffer) {
  std::string blanks(1000, ' ');
  std::string html = toHtml(blanks);
  // The style, one plain blank and 999 entities of 6 characters: 54 + 1 + 5994 = 6049.
  EXPECT_EQ(html.size(), 54u + 1 + 999 * 6);
  // a too small buffer is cut, never overrun
  char small[64] = "a    b    c    d    e";
  // The stated size is 60, so 59 characters and a zero remain: the style's 54 and 5 of the body.
  // Cutting still counts as success.
  ASSERT_TRUE(textToHtml(small, 60));
  EXPECT_EQ(std::string(small).size(), 59u);
}

// A closing tag switches on the HTML treatment of line ends and entities: line ends turn into
// blanks and entities are dropped, not decoded. Tags are removed in either case, and an unclosed
// tag or style takes the rest of the text with it.
TEST(HtmlText, HtmlToText) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"One</p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
      {"x&amp;y</b>", "xy"},
      {"<style>p{}</style>Hi<br>there</b>", "Hi\r\nthere"},
      {"a\r\nb & c<i>d", "a\r\nb & cd"},  // no closing tag: CR LF and & stay
      {"a    b</b>", "a b"},
      {"Line1\r\nLine2</b>", "Line1 Line2"},
      {"<STYLE>never closed", ""},
      {"text <unclosed", "text "},
      {"a&bbbbbbbbbbbbbbbbbbbbbbb;c</b>", "a&bbbbbbbbbbbbbbbbbbbbbbb;c"},  // ";" too far
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toText(c.html), c.text) << c.html;
}

TEST(HtmlText, PlainTextFallbackReadsTextAsHtml) {
  // The viewer's fallback: plain text goes through both conversions.
  std::string html = toHtml("Line1\r\nLine2\r\n\r\nPara");
  // The "</style>" added by the first conversion makes the second treat the text as HTML. The
  // single line end therefore becomes a blank, and only the "<br>" from the empty line returns as
  // a line end.
  EXPECT_EQ(toText(html), "Line1 Line2\r\nPara");
}
