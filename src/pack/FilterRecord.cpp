// Building filter records: the payload is written as a bit stream first, because its length
// goes into the flags byte in front of it.
#include "pack/FilterRecord.h"

#include "pack/FilterBitWriter.h"
#include "pack/FilterProgramGenerator.h"
#include "unpack/FilterRecordFormat.h"

void FilterRecordWriter::reset() {
  programs_.clear();
  rememberedLengths_.clear();
  lastIndex_ = 0;
}

bool FilterRecordWriter::buildRecord(StandardFilterType type, uint32_t offset, uint32_t blockLength,
                                     const uint32_t registers[7], uint8_t registerMask,
                                     std::vector<uint8_t>& out) {
  const std::vector<uint8_t>& code = standardFilterProgram(type);
  if (code.empty()) return false;

  uint32_t index = 0;
  while (index < programs_.size() && programs_[index] != type) index++;
  const bool isNew = index == programs_.size();
  if (isNew && index > MaxFilterProgramIndex) return false;

  uint8_t flags = 0;
  FilterBitWriter payload;
  // The decoder takes lastFilterIndex when the index is not sent; a new program must be named.
  if (isNew || index != lastIndex_) {
    flags |= RecordHasProgramIndex;
    payload.putNumber(index + 1);
  }
  payload.putNumber(offset);
  if (isNew || rememberedLengths_[index] != blockLength) {
    flags |= RecordHasBlockLength;
    payload.putNumber(blockLength);
  }
  if (registerMask & 0x7F) {
    flags |= RecordHasRegisters;
    payload.putBits(registerMask & 0x7F, 7);
    for (int i = 0; i < 7; i++)
      if (registerMask & (1 << i)) payload.putNumber(registers[i]);
  }
  if (isNew) {
    payload.putNumber(uint32_t(code.size()));
    for (uint8_t b : code) payload.putByte(b);
  }

  const std::vector<uint8_t>& body = payload.bytes();
  // The decoder's record reader holds 32 KiB and stops three bytes short of its end.
  if (body.size() == 0 || body.size() > 32000) return false;
  out.clear();
  if (body.size() <= RecordLengthInFlags) {
    out.push_back(uint8_t(flags | (body.size() - 1)));
  } else if (body.size() <= RecordOneByteLengthBase + 255) {
    out.push_back(uint8_t(flags | RecordLengthOneByte));
    out.push_back(uint8_t(body.size() - RecordOneByteLengthBase));
  } else {
    out.push_back(uint8_t(flags | RecordLengthTwoBytes));
    out.push_back(uint8_t(body.size() >> 8));
    out.push_back(uint8_t(body.size()));
  }
  out.insert(out.end(), body.begin(), body.end());

  if (isNew) {
    programs_.push_back(type);
    rememberedLengths_.push_back(0);
  }
  rememberedLengths_[index] = blockLength;
  lastIndex_ = index;
  return true;
}
