// The signatures of the standard filter programs (byte length and CRC-32), typed in from the
// format's table, against both the reader's table and the programs the packer generates; the
// CRC is computed bit by bit here. A value mistyped alike on both sides shows.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "pack/FilterProgramGenerator.h"
#include "unpack/FilterVm.h"

namespace {

uint32_t crc32Bitwise(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(StandardSignatureValues, TableAndGeneratedPrograms) {
  struct Row {
    uint32_t length, crc;
    StandardFilterType type;
  } rows[] = {
      {53, 0xAD576887, StandardX86Call},     {57, 0x3CD7E57E, StandardX86CallJump},
      {120, 0x3769893F, StandardIa64},       {29, 0x0E06077D, StandardDelta},
      {149, 0x1C2C5DC8, StandardRgb},        {216, 0xBC85E701, StandardAudio},
      {40, 0x46B9C560, StandardCaseRestore},
  };
  ASSERT_EQ(std::size(kStandardFilterSignatures), std::size(rows));
  for (size_t i = 0; i < std::size(rows); i++) {
    const Row& r = rows[i];
    SCOPED_TRACE(testing::Message() << "type " << r.type);
    EXPECT_EQ(kStandardFilterSignatures[i].length, r.length);
    EXPECT_EQ(kStandardFilterSignatures[i].crc, r.crc);
    EXPECT_EQ(kStandardFilterSignatures[i].type, r.type);
    const std::vector<uint8_t>& code = standardFilterProgram(r.type);
    ASSERT_EQ(code.size(), r.length);
    EXPECT_EQ(crc32Bitwise(code), r.crc);
    uint8_t check = 0;
    for (size_t k = 1; k < code.size(); k++) check ^= code[k];
    EXPECT_EQ(code[0], check);  // the check byte: XOR of the others
  }
  EXPECT_EQ(crc32Bitwise({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

}  // namespace
