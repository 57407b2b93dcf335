// The bytes the archive writer produces: a hand-checked stored archive, the extended times,
// Unicode names (decoded by the reader's own name decoder) and the comment block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/UnicodeName.h"
#include "crypto/Crc32.h"
#include "pack/ArchiveWriter.h"
#include "pack/HeaderBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two hex digits per byte. Spaces may stand between bytes but not inside a pair, so each run
// of digits needs an even length: "00b0 563412" gives 00 B0 56 34 12, and an empty text gives no
// bytes.
Bytes hex(const char* text) {
  Bytes out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// The 67 bytes are a 7-byte marker, a 13-byte main header, a 37-byte file header (32 fixed bytes
// and 5 for the name), 3 data bytes and a 7-byte end block.
TEST(ArchiveBytes, StoredArchiveOfOneFileMatchesTheHandCheckedBytes) {
  MemoryOutput out;
  ArchiveWriter w(out);
  ASSERT_TRUE(w.begin(0));
  EntryRecord e;
  e.name = "a.txt";
  e.fileAttr = 0x20;
  e.times[0].present = true;
  e.times[0].dosTime = 0x58210000;  // stored as 00 00 21 58; even second, no remainder
  ASSERT_TRUE(w.beginFile(e, 3));
  ASSERT_TRUE(w.writeData(reinterpret_cast<const uint8_t*>("abc"), 3));
  ASSERT_TRUE(w.endFile(crcChecksum("abc", 3), 3));
  ASSERT_TRUE(w.end());
  const Bytes expected =
      hex("56006b211a0700"
          "cf90730000 0d00 0000000000 00"
          "bf44740080250003000000030000 0002c2412435 00002158 1d30 0500 20000000 612e747874"
          "616263"
          "04b07b00000700");
  EXPECT_EQ(out.bytes.size(), 67u);
  EXPECT_EQ(out.bytes, expected);
}

// The leading word holds four bits per time, the first time in the top four: 8 for present, 4 for
// an odd second, and the number of remainder bytes in the low two. 0xE000 is thus 8 + 4 + 2,
// followed by 34 12 for the remainder 0x123400, whose zero low byte is dropped. The first time's
// dosTime is not repeated here, while creation and access times are written in full, low byte
// first.
TEST(ArchiveBytes, ExtendedTimesCarryOddSecondsAndOnlyTheNeededRemainderBytes) {
  struct Case {
    const char* name;
    EntryTime times[4];
    const char* expected;
  } cases[] = {
      {"whole even second: nothing beyond fileTime", {{true, 0, false, 0}, {}, {}, {}}, ""},
      {"odd second, no remainder", {{true, 0, true, 0}, {}, {}, {}}, "00c0"},
      {"full 24-bit remainder", {{true, 0, false, 0x123456}, {}, {}, {}}, "00b0 563412"},
      {"remainder with a zero low byte", {{true, 0, true, 0x123400}, {}, {}, {}}, "00e0 3412"},
      {"creation time with one remainder byte",
       {{true, 0, false, 0}, {true, 0x11223344, false, 0x120000}, {}, {}},
       "0089 44332211 12"},
      {"access time only",
       {{false, 0, false, 0}, {}, {true, 0x01020304, true, 0}, {}},
       "c000 04030201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeExtendedTimes(c.times), hex(c.expected));
  }
}

TEST(ArchiveBytes, FileHeaderWithTimesAndLargeSizesHasItsFieldsInOrder) {
  EntryRecord e;
  e.name = "big";
  e.packSize = 0x100000005ull;
  e.unpSize = 0x200000007ull;
  e.times[0] = {true, 0x01020304, true, 0};
  Bytes h;
  ASSERT_TRUE(buildFileHeader(e, h));
  // The fixed fields take 7 + 25 bytes, the two high size words 8, the name 3 and the extended
  // times 2. That puts the high words at 32 and 36, the name at 40 and the times at 43.
  ASSERT_EQ(h.size(), 7u + 25 + 8 + 3 + 2);
  const uint16_t flags = h[3] | h[4] << 8;
  EXPECT_EQ(flags, FlagHasDataSize | FileLargeSizes | FileExtendedTimes);
  EXPECT_EQ(h[5] | h[6] << 8, static_cast<int>(h.size()));
  EXPECT_EQ(h[7], 5);   // packSize low
  EXPECT_EQ(h[32], 1);  // highPackSize
  EXPECT_EQ(h[36], 2);  // highUnpSize
  EXPECT_EQ(std::string(h.begin() + 40, h.begin() + 43), "big");
  EXPECT_EQ(h[43], 0x00);  // extended times word 0xC000, low byte first
  EXPECT_EQ(h[44], 0xC0);
  EXPECT_EQ(h[0] | h[1] << 8, headerCrc(h.data(), h.size()));
}

// Decodes a name field as the reader does and returns the wide name.
std::u16string readBack(const Bytes& field) {
  // The first zero byte ends the narrow name and the encoded wide name starts right behind it, so
  // the decoder gets offset narrow + 1 and the bytes that remain.
  const size_t narrow = std::strlen(reinterpret_cast<const char*>(field.data()));
  WideChar wide[1024];
  decodeName(field.data(), field.size(), narrow + 1, field.size() - narrow - 1, wide, 1024);
  return std::u16string(wide);
}

// The narrow and wide forms need not have equal lengths: "e" stands beside three UTF-16 units, and
// the empty narrow name leaves a field that begins with the separating zero.
TEST(ArchiveBytes, UnicodeNamesSurviveTheReadersDecoder) {
  const std::pair<std::string, std::u16string> names[] = {
      {"docs\\readme.txt", u"docs\\readme.txt"},
      {"\xa8\xa0\xa9\xab.txt", u"\u0444\u0430\u0439\u043b.txt"},  // Cyrillic, one high byte
      {"?\\??.doc", u"\u4e2d\\\u6587\u5b57.doc"},                 // CJK, mixed high bytes
      {"mixed\\\x84\\x", u"mixed\\\u00e4\u0444\\x\u20ac"},        // three high bytes
      {"e", u"\U0001F600e"},                                      // surrogate pair
      {"", u"\u00e9\u00e8"},
  };
  for (const auto& n : names) {
    const Bytes field = encodeUnicodeName(n.first, n.second);
    EXPECT_EQ(readBack(field), n.second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data())), n.first);
  }
}

TEST(ArchiveBytes, NonAsciiNamesGetTheUnicodeFlagAndAsciiNamesDoNot) {
  EntryRecord e;
  e.name = "caf?";
  e.nameW = u"caf\u00e9";
  Bytes h;
  ASSERT_TRUE(buildFileHeader(e, h));
  EXPECT_TRUE((h[3] | h[4] << 8) & FileUnicodeName);
  e.name = "plain";
  e.nameW = u"plain";
  // The same buffer is used again, so the builder has to replace the earlier header, not append to
  // it; otherwise the fixed offsets below would still read the first one.
  ASSERT_TRUE(buildFileHeader(e, h));
  EXPECT_FALSE((h[3] | h[4] << 8) & FileUnicodeName);
  EXPECT_EQ(h[26], 5);  // the name field is just the narrow name
  e.name = std::string(1024, 'x');
  EXPECT_FALSE(buildFileHeader(e, h));
}

TEST(ArchiveBytes, CommentIsAStoredSubBlockRightAfterTheMainHeader) {
  MemoryOutput out;
  ArchiveWriter w(out);
  ASSERT_TRUE(w.begin(0));
  const char script[] = ";comment\r\nPath=C:\\Target\r\nSilent=1\r\n";
  const size_t n = sizeof script - 1;
  ASSERT_TRUE(w.writeComment(reinterpret_cast<const uint8_t*>(script), n, false));
  const Bytes& b = out.bytes;
  // The block starts behind the 7-byte marker and the 13-byte main header. Its own header is 32
  // fixed bytes plus the three of "CMT", so the text begins at 20 + 35 = 55.
  const size_t at = 7 + 13;
  ASSERT_EQ(b.size(), at + 35 + n);
  EXPECT_EQ(b[at + 2], 0x7A);
  EXPECT_EQ(b[at + 5] | b[at + 6] << 8, 35);  // no in-header data: headSize = 32 + name
  EXPECT_EQ(b[at + 25], 0x30);                // stored
  EXPECT_EQ(std::string(b.begin() + at + 32, b.begin() + at + 35), "CMT");
  uint32_t packSize, crc;
  std::memcpy(&packSize, &b[at + 7], 4);
  std::memcpy(&crc, &b[at + 16], 4);
  EXPECT_EQ(packSize, n);
  EXPECT_EQ(crc, crcChecksum(script, n));
  EXPECT_EQ(std::string(b.begin() + at + 35, b.end()), script);
  // The header CRC covers the 35 header bytes alone; the text has its own CRC at offset 16.
  EXPECT_EQ(b[at] | b[at + 1] << 8, headerCrc(&b[at], 35));
}

TEST(ArchiveBytes, EncryptedDataIsPaddedToWholeBlocks) {
  struct XorEncryptor : DataEncryptor {
    void encryptBlocks(uint8_t* data, size_t size) override {
      EXPECT_EQ(size % 16, 0u);
      for (size_t i = 0; i < size; ++i) data[i] ^= 0x5A;
    }
  } enc;
  MemoryOutput out;
  ArchiveWriter w(out);
  ASSERT_TRUE(w.begin(0));
  EntryRecord e;
  e.name = "s";
  ASSERT_TRUE(w.beginFile(e, 21, &enc));
  const Bytes data(21, 0x11);
  // Neither write ends on a block boundary: after 5 bytes and then 16 more, the writer has one
  // whole block and 5 bytes over. The encryptor checks that it still gets multiples of 16, and
  // padding takes the 21 bytes to 32.
  ASSERT_TRUE(w.writeData(data.data(), 5));
  ASSERT_TRUE(w.writeData(data.data() + 5, 16));
  ASSERT_TRUE(w.endFile(0, 21));
  EXPECT_EQ(w.packedSizeOfCurrent(), 32);
  const Bytes& b = out.bytes;
  uint32_t packSize;
  std::memcpy(&packSize, &b[20 + 7], 4);
  EXPECT_EQ(packSize, 32u);
  EXPECT_TRUE((b[20 + 3] | b[20 + 4] << 8) & FileEncrypted);
}

}  // namespace
