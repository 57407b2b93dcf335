// The string list: all strings in one text block, their wide forms in a second, and an index of
// which strings have a wide form in a third.
#include "platform/Memory.h"

#include <cstring>

// Packs strings end to end, terminators included, and hands them back in the order they were
// added. A wide form goes into its own block while the offset of its ANSI string is recorded, so
// reading needs one cursor per block and no search. Reading again from the start takes a rewind.
// The pointers given out lie inside the blocks, and a later add may move those.
uint32_t StringList::add(const char* s, const WideChar* w) {
  uint32_t offset = text_.count();
  size_t length = strlen(s) + 1;
  text_.add(uint32_t(length));
  memcpy(text_.data() + offset, s, length);
  if (w != nullptr && w[0] != 0) {
    wideIndex_.push(offset);
    uint32_t wideOffset = wideText_.count();
    size_t wideUnits = wideLength(w) + 1;
    wideText_.add(uint32_t(wideUnits));
    memcpy(wideText_.data() + wideOffset, w, wideUnits * sizeof(WideChar));
  }
  stringCount_++;
  return offset;
}

bool StringList::next(const char** ansi, const WideChar** wide) {
  if (readPosition_ >= text_.count()) {
    if (ansi != nullptr) *ansi = nullptr;
    if (wide != nullptr) *wide = nullptr;
    return false;
  }
  const char* s = text_.data() + readPosition_;
  if (ansi != nullptr) *ansi = s;
  const WideChar* w = nullptr;
  // Offsets are recorded in ascending order, so one comparison is enough. After adding "ab" plain
  // and "c" with a wide form, the index holds 3: position 0 gives null, position 3 matches.
  if (wideIndexPosition_ < wideIndex_.count() && wideIndex_[wideIndexPosition_] == readPosition_) {
    wideIndexPosition_++;
    w = wideText_.data() + wideReadPosition_;
    wideReadPosition_ += uint32_t(wideLength(w) + 1);
  }
  if (wide != nullptr) *wide = w;
  readPosition_ += uint32_t(strlen(s) + 1);
  return true;
}

const char* StringList::nextAnsi() {
  const char* s = nullptr;
  next(&s, nullptr);
  return s;
}

bool StringList::copyNext(char* buffer, WideChar* wideBuffer, size_t length) {
  const char* s;
  const WideChar* w;
  if (!next(&s, &w)) return false;
  // A string of length characters or more arrives without a terminator.
  copyAtMost(buffer, s, length);
  if (wideBuffer != nullptr) {
    if (w != nullptr) {
      copyAtMost(wideBuffer, w, length);
    } else if (length > 0) {
      wideBuffer[0] = 0;
    }
  }
  return true;
}

void StringList::rewind() { readPosition_ = wideReadPosition_ = wideIndexPosition_ = 0; }

void StringList::reset() {
  rewind();
  text_.clear();
  wideText_.clear();
  wideIndex_.clear();
  stringCount_ = 0;
}
