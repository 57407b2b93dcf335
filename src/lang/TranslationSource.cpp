/*
 * Reads a translation written as tab-separated lines and turns it into the message block.
 * loadTranslation fetches the text, built in or from a file, and parseTranslation makes one entry
 * per line, keeping the line number for later errors. buildMessageBlock then checks the entries
 * against the string table and writes one keyed, quoted line for each text that differs from its
 * original. Failures come back as false with a message in error.
 */
#include "lang/TranslationSource.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/MessageBlock.h"
#include "platform/Strings.h"
#include "platform/Texts.h"

namespace {

// \n \t \" \\ as in the string table's source; a backslash before anything else stays.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n')
        c = '\n';
      else if (next == 't')
        c = '\t';
      else if (next == '"' || next == '\\')
        c = next;
      // Steps over the second character only when the pair was a known escape. For "\n" c has
      // become a line feed, and for a doubled backslash next is one too. For "\x" the backslash is
      // kept and the x is read in the next round.
      if (c != '\\' || next == '\\') i++;
    }
    out += c;
  }
  return out;
}

// The block's own escapes for a translation: the line's separators and the quote and backslash
// the block gives a meaning to.
std::string escapeForBlock(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Empty fields are kept, since parseTranslation recognises a size line by its empty middle: "DLG",
// TAB, TAB, "110*120" gives three fields. A line without tabs gives one.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool isNumber(const std::string& s) {
  // Nine digits at most keep the later atoi within int: 999999999 fits, ten digits might not.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isTemplateName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool isScale(const std::string& s) {
  const size_t star = s.find('*');
  // Splits at the first star, so "110*120" passes, while "*120" and "1*2*3" fail because one side
  // is not a number.
  return star != std::string::npos && isNumber(s.substr(0, star)) && isNumber(s.substr(star + 1));
}

std::string lineMessage(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// The block line of one text: key, "=", the translation in quotes.
std::string blockLine(const std::string& keyText, const char* context, int kind,
                      const std::string& translation) {
  char key[9];
  // Context and kind go into the key along with the text, so all three must match those used when
  // the text is looked up.
  messageKey(keyText.c_str(), context, kind, key);
  return std::string(key) + "=\"" + escapeForBlock(translation) + "\"\r\n";
}

// Keys are made from the original in the Chinese code page, not from its UTF-8 form.
std::string chineseForm(const std::string& utf8) {
  std::vector<char> out(utf8.size() * 2 + 16);
  utf8ToChineseCodePage(utf8.c_str(), out.data(), out.size());
  return out.data();
}

}  // namespace

bool parseTranslation(const std::string& source, std::vector<TranslationEntry>& entries,
                      std::string& error) {
  entries.clear();
  std::string text = source;
  // A byte-order mark left in place would become part of the first line's first field.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that the numbers in messages match
    // those of an editor.
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = splitTabs(line);
    TranslationEntry e;
    e.line = number;
    if (f.size() == 2 && isNumber(f[0])) {
      e.id = std::atoi(f[0].c_str());
      e.text = unescape(f[1]);
    } else if (f.size() == 3 && isTemplateName(f[0]) && !f[1].empty()) {
      e.dialog = f[0];
      e.original = unescape(f[1]);
      e.text = unescape(f[2]);
    } else if (f.size() == 3 && isTemplateName(f[0]) && isScale(f[2])) {
      // A size line: original stays empty, and its key is later made from the empty text and the
      // dialog's name.
      e.dialog = f[0];
      e.text = f[2];
    } else {
      error = lineMessage(
          number,
          "not <id> TAB <text>, <DIALOG> TAB <original> TAB <text> or <DIALOG> TAB TAB <w>*<h>");
      // Entries from the lines before the bad one remain in the vector, so callers should use it
      // only after true.
      return false;
    }
    entries.push_back(e);
  }
  return true;
}

bool buildMessageBlock(const std::vector<TranslationEntry>& entries, std::string& block,
                       std::string& error) {
  block = "***messages**\r\n";
  // Written ahead of the entries, whatever they are, because the translations below it are in
  // UTF-8.
  block += blockLine(kBlockCharsetText, kBlockCharsetText, TextKindDialog, kBlockCharsetUtf8);
  for (const TranslationEntry& e : entries) {
    std::string original = e.original;
    if (e.id != 0) {
      const char* table = builtInText(e.id);
      if (table == nullptr) {
        error = lineMessage(e.line, "the string table has no text " + std::to_string(e.id));
        return false;
      }
      original = table;
      char want[ResourceTextSize], got[ResourceTextSize];
      formatConversions(original.c_str(), want, sizeof want);
      formatConversions(e.text.c_str(), got, sizeof got);
      // A string-table text can serve as a format string whose arguments do not change with the
      // language, so its conversions must match the original's.
      if (std::string(want) != got) {
        error = lineMessage(
            e.line, "text " + std::to_string(e.id) + " must keep the conversions \"" + want + "\"");
        return false;
      }
    }
    // A text equal to its original needs no line.
    if (e.text == original) continue;
    if (e.id != 0)
      block += blockLine(chineseForm(original), nullptr, TextKindString, e.text);
    else
      block += blockLine(chineseForm(original), e.dialog.c_str(), TextKindDialog, e.text);
  }
  // Measured before the final zero is added, so that byte is not counted.
  if (block.size() > kMessageBlockLimit) {
    error = "the translation makes a block of " + std::to_string(block.size()) +
            " bytes; the module reads " + std::to_string(size_t(kMessageBlockLimit));
    return false;
  }
  // Stored as part of the string, so that block.size() includes the terminator.
  block += '\0';
  return true;
}

bool loadTranslation(const std::string& nameOrFile, std::vector<TranslationEntry>& entries,
                     std::string& error) {
  // The name "en" is taken by the built-in translation; a file of that name needs a path such as
  // "./en".
  if (nameOrFile == "en") return parseTranslation(EnglishTranslation, entries, error);
  std::FILE* in = std::fopen(nameOrFile.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot open " + nameOrFile;
    return false;
  }
  std::string content;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) content.append(chunk, n);
  std::fclose(in);
  if (!parseTranslation(content, entries, error)) {
    error = nameOrFile + ": " + error;
    return false;
  }
  return true;
}
