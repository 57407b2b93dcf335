// Filter records, as the decoder reads them after LZ symbol 257 or the PPM escape 3 and as the
// packer writes them: they tell the decoder which program to run on which range of its output.
//
// A record is: a flags byte whose low three bits also code the payload length, one or two
// length bytes for longer payloads, and the payload, a bit stream of numbers (the filter VM's
// number format) and bytes, in the order of the flags below. For a program not yet known, its
// size and bytes follow the registers.
#pragma once

#include <cstdint>

// Flags of the first byte.
constexpr uint32_t RecordHasProgramIndex =
    0x80;  // a number: 0 drops every program, v names program v - 1
constexpr uint32_t RecordFarOffset = 0x40;       // RecordFarOffsetBonus is added to the offset
constexpr uint32_t RecordHasBlockLength = 0x20;  // else the program's last block length is reused
constexpr uint32_t RecordHasRegisters =
    0x10;  // a 7-bit register mask and one number per set register
constexpr uint32_t RecordHasParameterData = 0x08;  // a count and that many bytes
constexpr uint32_t RecordFarOffsetBonus = 258;

// The payload length in the low three bits: codes 0..5 are lengths 1..6; code 6 is followed by
// one byte, the length minus 7; code 7 by the length in 16 bits, high byte first.
constexpr uint32_t RecordLengthMask = 0x07;
constexpr uint32_t RecordLengthInFlags = 6;  // longest payload coded in the flags byte
constexpr uint32_t RecordLengthOneByte = 6;
constexpr uint32_t RecordLengthTwoBytes = 7;
constexpr uint32_t RecordOneByteLengthBase = 7;

// The highest program index a record may define.
constexpr uint32_t MaxFilterProgramIndex = 1024;
