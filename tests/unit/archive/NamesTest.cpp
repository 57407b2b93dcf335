// Unicode names in both stored forms, and the names of following volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/UnicodeName.h"
#include "archive/VolumeName.h"

namespace {

std::u16string decodeEncoded(const std::string& narrow, const std::vector<uint8_t>& encoded) {
  std::vector<uint8_t> field(narrow.begin(), narrow.end());
  field.push_back(0);
  field.insert(field.end(), encoded.begin(), encoded.end());
  WideChar wide[1024];
  decodeName(field.data(), field.size(), narrow.size() + 1, encoded.size(), wide, 1024);
  return std::u16string(wide);
}

TEST(UnicodeName, EncodedForm) {
  // A plain run that repeats the narrow name.
  EXPECT_EQ(decodeEncoded("xyz", {0x04, 0xC0, 0x01}), u"xyz");
  // Four times "high byte + low byte".
  EXPECT_EQ(decodeEncoded("abcd", {0x04, 0x55, 0x10, 0x11, 0x12, 0x13}),
            u"\u0410\u0411\u0412\u0413");
  // Two full units, then a single byte.
  EXPECT_EQ(decodeEncoded("ab", {0x00, 0x80, 0x34, 0x12, 0x41}), u"\u1234A");
  // A corrected run: narrow bytes shifted into the high byte's page.
  EXPECT_EQ(decodeEncoded("\x10\x11", {0x04, 0xC0, 0x80, 0x00}), u"\u0410\u0411");
  // Nothing decodable.
  EXPECT_EQ(decodeEncoded("abc", {0x04}), u"");
}

TEST(UnicodeName, EncodedFormNeverReadsOutsideTheField) {
  // A run longer than the field: the missing narrow bytes read as zero, the result stays
  // within capacity.
  std::vector<uint8_t> field = {'a', 0, 0x00, 0xC0, 0x7F};
  WideChar wide[8];
  size_t n = decodeName(field.data(), field.size(), 2, 100, wide, 8);
  EXPECT_LT(n, 8u);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[7], 0);
}

TEST(UnicodeName, Utf8Form) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"abc", u"abc"},       {"\xE4\xB8\xAD", u"\u4E2D"}, {"a\xF0\x9F\x98\x80", u"a\U0001F600"},
      {"ok\xFFrest", u"ok"}, {"x\xE4\xB8", u"x"},  // a missing continuation byte ends the name
  };
  for (const Case& c : cases) {
    WideChar wide[1023];
    utf8ToWide(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), wide, 1023);
    EXPECT_EQ(std::u16string(wide), c.wide) << c.bytes;
  }
}

TEST(UnicodeName, Utf8StopsBeforeThe1023rdUnit) {
  std::string many(2000, 'q');
  WideChar wide[1023];
  size_t n = utf8ToWide(reinterpret_cast<const uint8_t*>(many.data()), many.size(), wide, 1023);
  EXPECT_EQ(n, 1022u);
  EXPECT_EQ(wide[1022], 0);
}

std::string next(std::string name, bool oldNumbering) {
  char buffer[1024];
  std::strcpy(buffer, name.c_str());
  nextVolumeName(buffer, nullptr, sizeof buffer, oldNumbering);
  return buffer;
}

TEST(VolumeName, OldNumbering) {
  EXPECT_EQ(next("setup.exe", true), "setup.v00");
  EXPECT_EQ(next("setup.v00", true), "setup.v01");
  EXPECT_EQ(next("setup.v09", true), "setup.v10");
  EXPECT_EQ(next("setup.v99", true), "setup.w00");
  EXPECT_EQ(next("dir.x\\setup", true), "dir.x\\setup.v00");
  EXPECT_EQ(next("setup.part1.exe", true), "setup.part1.v00");
}

TEST(VolumeName, NewNumbering) {
  EXPECT_EQ(next("setup.part1.exe", false), "setup.part2.vok");
  EXPECT_EQ(next("setup.part9.vok", false), "setup.part10.vok");
  EXPECT_EQ(next("setup.part10.vok", false), "setup.part11.vok");
  EXPECT_EQ(next("C:\\d1\\setup.part99.vok", false), "C:\\d1\\setup.part100.vok");
}

// The wide name takes the narrow name's new tail, also when the number grows by a digit or an
// extension is appended (a literal "same length" tail would cut into the name).
TEST(VolumeName, WideNameFollows) {
  struct Case {
    const char* narrow;
    std::u16string wide;
    bool oldNumbering;
    const char* nextNarrow;
    std::u16string nextWide;
  } cases[] = {
      {"setup.part9.exe", u"安装.part9.exe", false, "setup.part10.vok", u"安装.part10.vok"},
      {"setup.part1.vok", u"安装.part1.vok", false, "setup.part2.vok", u"安装.part2.vok"},
      {"setup", u"安装", true, "setup.v00", u"安装.v00"},
      {"setup.exe", u"安装.exe", true, "setup.v00", u"安装.v00"},
  };
  for (const Case& c : cases) {
    char narrow[1024];
    std::strcpy(narrow, c.narrow);
    WideChar wide[1024];
    std::memcpy(wide, c.wide.c_str(), (c.wide.size() + 1) * sizeof(WideChar));
    nextVolumeName(narrow, wide, 1024, c.oldNumbering);
    EXPECT_STREQ(narrow, c.nextNarrow);
    EXPECT_EQ(std::u16string(wide), c.nextWide) << c.narrow;
  }
}

}  // namespace
