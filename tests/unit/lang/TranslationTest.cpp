// The translation sources and the message blocks made from them: what the module looks up with
// its keys finds the translation, the English source covers every text the module shows, and a
// faulty author's source is refused with the line at fault.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/MessageBlock.h"
#include "lang/TranslationSource.h"
#include "platform/StringTable.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

std::string sourceFile(const std::string& relative) {
  const char* root = std::getenv("VOK_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string chinese(const char* utf8) {
  char out[2048];
  utf8ToChineseCodePage(utf8, out, sizeof out);
  return out;
}

void blockOf(const std::string& source, MessageBlock& loaded) {
  std::vector<TranslationEntry> entries;
  std::string error, block;
  EXPECT_TRUE(parseTranslation(source, entries, error)) << error;
  EXPECT_TRUE(buildMessageBlock(entries, block, error)) << error;
  EXPECT_EQ(block.back(), '\0');
  EXPECT_TRUE(loaded.loadFromBytes(block.data(), block.size()));
}

std::string lookup(const MessageBlock& block, const std::string& key, const char* context,
                   int kind) {
  char out[1024];
  if (!block.lookup(key.c_str(), context, kind, out, sizeof out)) return "<none>";
  return out;
}

}  // namespace

// Keys are those of the texts' Chinese code-page form; texts with quotes, backslashes and line
// breaks survive the block's escapes; a dialog size has its own key; unchanged texts are left out.
TEST(Translation, BlockAnswersTheModulesLookups) {
  MessageBlock block;
  blockOf(
      "\xEF\xBB\xBF# a comment after the byte-order mark\r\n"
      "\n"
      "126\tFailure \\\"quoted\\\" back\\\\slash\\nsecond line\n"
      "133\t\xE6\x89\x80\xE6\x9C\x89\xE6\x96\x87\xE4\xBB\xB6\n"  // the original itself: no line
      "STARTDLG\t\xE5\xAE\x89\xE8\xA3\x85\tInstall \xC3\xA9t\xC3\xA9\n"
      "STARTDLG\t\t120*110\n",
      block);
  EXPECT_TRUE(block.utf8Texts());
  EXPECT_EQ(lookup(block, chinese("错误"), nullptr, TextKindString),
            "Failure \"quoted\" back\\slash\nsecond line");
  EXPECT_EQ(lookup(block, chinese("所有文件"), nullptr, TextKindString), "<none>");
  EXPECT_EQ(lookup(block, chinese("安装"), "STARTDLG", TextKindDialog),
            "Install \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lookup(block, chinese("安装"), "LICENSEDLG", TextKindDialog), "<none>");
  EXPECT_EQ(lookup(block, "", "STARTDLG", TextKindDialog), "120*110");
}

TEST(Translation, FaultySourcesAreRefusedWithTheirLine) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"101\tExtracting %s\nnot an entry\n", "line 2:"},
      {"101\tExtracting\n", "line 1: text 101 must keep the conversions \"%s\""},
      {"104\tBroken %d header\n", "line 1: text 104 must keep"},
      {"99999\tNothing\n", "line 1: the string table has no text 99999"},
      {"startdlg\t安装\tInstall\n", "line 1:"},
      {"STARTDLG\t\tbig\n", "line 1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<TranslationEntry> entries;
    std::string error, block;
    const bool ok =
        parseTranslation(c.source, entries, error) && buildMessageBlock(entries, block, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  std::vector<TranslationEntry> entries;
  std::string error;
  EXPECT_FALSE(loadTranslation("/no/such/translation.lang", entries, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// The English translation covers every string-table text and every caption and control text of
// every dialog in the module's resources (a text added there without its translation would show
// in Chinese, or as "??" outside a Chinese code page, in an English package).
TEST(Translation, EnglishCoversEveryTextOfTheModule) {
  std::vector<TranslationEntry> entries;
  std::string error;
  ASSERT_TRUE(loadTranslation("en", entries, error)) << error;
  std::set<int> ids;
  std::set<std::pair<std::string, std::string>> dialogTexts;
  for (const TranslationEntry& e : entries) {
    if (e.id != 0)
      ids.insert(e.id);
    else
      dialogTexts.insert({e.dialog, e.original});
    for (unsigned char c : e.text) EXPECT_LT(c, 0x80) << "English text beyond ASCII: " << e.text;
  }
  for (int i = 0; i < StringTableCount; i++)
    EXPECT_EQ(ids.count(StringTableEntries[i].id), 1u) << StringTableEntries[i].id;

  const std::string rc = sourceFile("resources/vok-sfx.rc");
  ASSERT_FALSE(rc.empty()) << "VOK_SOURCE_DIR must name the source tree";
  std::istringstream lines(rc);
  std::string line, dialog;
  // A dialog starts with "<NAME> DIALOGEX" and ends with "END"; inside it, a control or caption
  // line is an upper-case keyword followed by its quoted text.
  auto dialogName = [](const std::string& l, std::string& name) {
    size_t n = 0;
    while (n < l.size() && (std::isalnum(static_cast<unsigned char>(l[n])) || l[n] == '_')) n++;
    if (n == 0 || l.compare(n, 9, " DIALOGEX") != 0) return false;
    name = l.substr(0, n);
    return true;
  };
  auto quotedText = [](const std::string& l, std::string& keyword, std::string& text) {
    size_t i = l.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    size_t k = i;
    while (k < l.size() && l[k] >= 'A' && l[k] <= 'Z') k++;
    if (k == i || k >= l.size() || (l[k] != ' ' && l[k] != '\t')) return false;
    size_t q = l.find_first_not_of(" \t", k);
    if (q == std::string::npos || l[q] != '"') return false;
    size_t e = l.find('"', q + 1);
    if (e == std::string::npos) return false;
    keyword = l.substr(i, k - i);
    text = l.substr(q + 1, e - q - 1);
    return true;
  };
  size_t checked = 0;
  while (std::getline(lines, line)) {
    std::string name, keyword, text;
    if (dialogName(line, name))
      dialog = name;
    else if (line.rfind("END", 0) == 0)
      dialog.clear();
    else if (!dialog.empty() && quotedText(line, keyword, text) && keyword != "FONT" &&
             !text.empty()) {
      checked++;
      EXPECT_EQ(dialogTexts.count({dialog, text}), 1u) << dialog << ": " << text;
    }
  }
  EXPECT_GT(checked, 30u);

  MessageBlock block;
  blockOf(EnglishTranslation, block);
  EXPECT_EQ(lookup(block, chinese("取消"), "STARTDLG", TextKindDialog), "Cancel");
  EXPECT_EQ(lookup(block, chinese(builtInText(101)), nullptr, TextKindString), "Extracting %s");
}
