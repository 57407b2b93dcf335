#include "archive/UnicodeName.h"

namespace {

// The name decoder's state: the current flag byte and how many of its bits are still unused.
// Every read goes through byteAt so that the decoder never leaves the kept field.
struct NameDecoder {
  const uint8_t* field;
  size_t fieldSize;
  size_t encodedStart;
  uint8_t flags = 0;
  int flagBits = 0;

  uint8_t byteAt(size_t pos) const { return pos < fieldSize ? field[pos] : 0; }
  uint8_t encoded(size_t e) const { return byteAt(encodedStart + e); }
};

}  // namespace

size_t decodeName(const uint8_t* field, size_t fieldSize, size_t encodedStart, size_t encodedCount,
                  WideChar* wide, size_t capacity) {
  if (capacity == 0) return 0;
  NameDecoder dec{field, fieldSize, encodedStart};
  const uint32_t highByte = dec.encoded(0);
  size_t e = 1;
  size_t d = 0;
  while (e < encodedCount && d < capacity) {
    if (dec.flagBits == 0) {
      dec.flags = dec.encoded(e++);
      dec.flagBits = 8;
    }
    switch (dec.flags >> 6) {
      case 0: wide[d++] = WideChar(dec.encoded(e++)); break;
      case 1: wide[d++] = WideChar(dec.encoded(e++) | (highByte << 8)); break;
      case 2:
        wide[d++] = WideChar(dec.encoded(e) | (uint32_t(dec.encoded(e + 1)) << 8));
        e += 2;
        break;
      default: {
        // A run that repeats the narrow name: verbatim, or shifted by a correction into the
        // page of highByte.
        uint32_t run = dec.encoded(e++);
        if (run & 0x80) {
          uint32_t correction = dec.encoded(e++);
          for (run = (run & 0x7F) + 2; run > 0 && d < capacity; run--, d++)
            wide[d] = WideChar(((dec.byteAt(d) + correction) & 0xFF) | (highByte << 8));
        } else {
          for (run += 2; run > 0 && d < capacity; run--, d++) wide[d] = WideChar(dec.byteAt(d));
        }
        break;
      }
    }
    dec.flags = uint8_t(dec.flags << 2);
    dec.flagBits -= 2;
  }
  wide[d < capacity ? d : capacity - 1] = 0;
  return d < capacity ? d : capacity - 1;
}
