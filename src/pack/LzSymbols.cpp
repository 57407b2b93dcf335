/*
 * Fills the reverse length table once, on the first call, by walking each slot's range of values,
 * capped at 256 entries.
 */
#include "pack/LzSymbols.h"

namespace {

LzSlots buildSlots() {
  LzSlots s{};
  static_cast<LzSlotTables&>(s) = kLzSlots;
  for (uint32_t k = 0; k < 28; ++k)
    for (uint32_t v = s.lengthBase[k]; v < s.lengthBase[k] + (1u << s.lengthBits[k]) && v < 256;
         ++v)
      s.lengthSlot[v] = static_cast<uint8_t>(k);
  return s;
}

}  // namespace

const LzSlots& lzSlots() {
  static const LzSlots slots = buildSlots();
  return slots;
}
