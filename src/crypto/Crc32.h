// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320; the value zlib computes).
//
// How callers use it: keep a running 32-bit register, start it at 0xFFFFFFFF, feed bytes with
// crcUpdate in as many pieces as convenient, and complement the final register (~crc) when the
// checksum itself is wanted. crcUpdate never complements, so a register can be carried across
// calls and across buffers. No initialisation call is needed: the tables are built at compile
// time, so the first call may come from anywhere (the error reporter, a static initialiser).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CrcStart = 0xFFFFFFFFu;

// The register after feeding size bytes of data; size 0 returns crc unchanged.
uint32_t crcUpdate(uint32_t crc, const void* data, size_t size);

// The complemented checksum of one buffer: ~crcUpdate(CrcStart, data, size).
uint32_t crcChecksum(const void* data, size_t size);

// Kept for callers written against an explicit set-up step; the table is always ready.
inline void initCrcTable() {}

// The byte-at-a-time table: entry i is the register after shifting i eight times.
extern const uint32_t crcTable[256];
