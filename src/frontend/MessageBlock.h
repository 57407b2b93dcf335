// The message block: translated interface texts carried inside the module file, looked up by
// a key computed from the untranslated text. Portable; the Win32 side (Localisation.cpp)
// installs it for the string table and the dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

enum TextKind : int {
  TextKindString = 0,  // string-table text, key prefix "s"
  TextKindDialog = 1,  // dialog caption or control text, key prefix "$", template name as context
};

enum : size_t {
  kMessageBlockLimit = 131072,  // bytes of the block read from the file
  kMessageSearchChunk = 8192,
  kMessageSearchChunks = 64,
  kMessageSearchOverlap = 16,  // a marker straddling two chunks is still seen
};

// A block whose entry for this text (kind 1, this text as context) reads "UTF-8" holds its
// translations in UTF-8 rather than in the ANSI code page (the blocks vokpack makes do).
constexpr const char kBlockCharsetText[] = "CHARSET";
constexpr const char kBlockCharsetUtf8[] = "UTF-8";

class MessageBlock {
 public:
  MessageBlock() = default;
  ~MessageBlock();
  MessageBlock(const MessageBlock&) = delete;
  MessageBlock& operator=(const MessageBlock&) = delete;

  // Searches the first chunks of the file for the block and loads it. False (and no block)
  // when the file cannot be read, holds no marker in the searched range, or an archive
  // signature comes first.
  bool loadFromFile(const char* path);
  // Takes raw block bytes (from the marker on) as they stand in the file; unescapes them.
  bool loadFromBytes(const char* bytes, size_t size);
  bool loaded() const { return text_ != nullptr; }

  // The translation of text into out (capacity bytes, cut at a character boundary), or a copy
  // of text when there is none. out may be text itself. A translation whose "%" conversions
  // differ from the original's is not used: some texts are formats whose arguments follow the
  // original.
  void translate(const char* text, char* out, size_t capacity, const char* context, int kind) const;
  // True and the raw translation (not checked for conversions) when the block has an entry.
  bool lookup(const char* text, const char* context, int kind, char* out, size_t capacity) const;

  // Whether the translations are UTF-8 text (see kBlockCharsetText).
  bool utf8Texts() const { return utf8_; }

  const char* text() const { return text_; }
  uint32_t textLength() const { return textLength_; }

 private:
  char* text_ = nullptr;
  uint32_t textLength_ = 0;
  bool utf8_ = false;
};

// The eight lower-case hex digits (and a terminator) of the key of text: CRC-32 over the kind's
// prefix byte, the context (when given) and the text. The program's own texts are keyed in
// their Simplified Chinese code-page form (utf8ToChineseCodePage), whatever the system's.
void messageKey(const char* text, const char* context, int kind, char key[9]);

// Unescapes a raw block in place: stops at the first zero byte, real CR and LF become form
// feeds (line separators), \n \r \t \" \\ their characters. Returns the new length.
size_t unescapeMessageBlock(char* text, size_t length);

// A dialog's scale setting "W*H" (percentages); both 100 when the text holds no "*".
void parseDialogScale(const char* setting, int* widthPercent, int* heightPercent);

// Whether two format texts ask for the same "%" conversions in the same order.
bool sameConversions(const char* a, const char* b);

// The process-wide block of the module (empty until the Win32 side loads it).
MessageBlock& moduleMessages();
