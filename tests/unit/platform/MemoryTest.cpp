/*
 * Checks the growth steps of GrowArray, its exit when a count no longer fits 32 bits, and the
 * pairing of narrow and wide strings in StringList. StringList hands out its strings through one
 * read position, which next, nextAnsi and copyNext all advance and rewind sets back to the start.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Memory.h"

namespace {

TEST(GrowArray, GrowsByAQuarterPlus32) {
  GrowArray<uint32_t> array;
  EXPECT_EQ(array.data(), nullptr);
  // capacity / 4 + capacity + 32: a fresh array gets 32 items, the next growth 72.
  array.add(1);
  EXPECT_EQ(array.capacity(), 32u);
  array.add(31);
  EXPECT_EQ(array.capacity(), 32u);  // still fits
  array.add(1);
  EXPECT_EQ(array.count(), 33u);
  EXPECT_EQ(array.capacity(), 32u / 4 + 32 + 32);
  array.add(1000);
  // 33 + 1000 = 1033 items are needed, while the formula gives only 72 / 4 + 72 + 32 = 122.
  EXPECT_EQ(array.capacity(), 1033u);  // more than the formula: exactly the new count
  for (uint32_t i = 0; i < array.count(); i++) array[i] = i;
  // Count and capacity are both 1033 here, so one more item forces the array to move.
  array.add(1);  // items survive the reallocation
  for (uint32_t i = 0; i < 1033; i++) ASSERT_EQ(array[i], i);
  array.clear();
  EXPECT_EQ(array.count(), 0u);
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(array.data(), nullptr);
}

TEST(GrowArrayDeathTest, ACountPast32BitsIsOutOfMemoryNotAWrap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GrowArray<uint8_t> array;
        array.add(16);
        array.add(UINT32_MAX);
      },
      ::testing::ExitedWithCode(8), "");
}

TEST(StringList, WideFormsPairWithTheirStrings) {
  StringList list;
  EXPECT_EQ(list.add("a", u"A"), 0u);
  // The returned value is a position, not a running number: "a" and its terminating null take two
  // places, so "b" starts at 2 and "c" at 4.
  EXPECT_EQ(list.add("b"), 2u);
  EXPECT_EQ(list.add("c", u"C"), 4u);
  list.add("d", u"");  // an empty wide form counts as none
  // The second pass shows that rewind also brings the wide strings back in step with the narrow
  // ones.
  for (int pass = 0; pass < 2; pass++) {
    const char* s;
    const WideChar* w;
    ASSERT_TRUE(list.next(&s, &w));
    EXPECT_STREQ(s, "a");
    EXPECT_EQ(std::u16string(w), u"A");
    ASSERT_TRUE(list.next(&s, &w));
    EXPECT_STREQ(s, "b");
    EXPECT_EQ(w, nullptr);
    ASSERT_TRUE(list.next(&s, &w));
    EXPECT_STREQ(s, "c");
    EXPECT_EQ(std::u16string(w), u"C");
    ASSERT_TRUE(list.next(&s, &w));
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(list.next(&s, &w));
    EXPECT_EQ(s, nullptr);
    list.rewind();
  }
  char buffer[8];
  WideChar wide[8];
  EXPECT_TRUE(list.copyNext(buffer, wide, 8));
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(std::u16string(wide), u"A");
  EXPECT_TRUE(list.copyNext(buffer, wide, 8));
  EXPECT_EQ(wide[0], 0);  // no wide form: an empty one
  // The two copyNext calls have used up "a" and "b", so the read goes on at "c".
  EXPECT_STREQ(list.nextAnsi(), "c");
  EXPECT_EQ(list.stringCount(), 4u);
  list.reset();
  EXPECT_EQ(list.stringCount(), 0u);
  EXPECT_EQ(list.nextAnsi(), nullptr);
}

TEST(StringList, ManyStringsKeepTheirOrder) {
  StringList list;
  for (int i = 0; i < 2000; i++) {
    std::string s = "name" + std::to_string(i);
    // Wide lengths from 1 to 3, present only for even items, make the narrow and wide positions
    // drift apart, so a wrong pairing would show.
    std::u16string w = u"w" + std::u16string(size_t(i % 3), u'x');
    list.add(s.c_str(), i % 2 == 0 ? reinterpret_cast<const WideChar*>(w.c_str()) : nullptr);
  }
  for (int i = 0; i < 2000; i++) {
    const char* s;
    const WideChar* w;
    ASSERT_TRUE(list.next(&s, &w));
    ASSERT_EQ(std::string(s), "name" + std::to_string(i));
    if (i % 2 == 0) {
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(std::u16string(w), u"w" + std::u16string(size_t(i % 3), u'x'));
    } else {
      ASSERT_EQ(w, nullptr);
    }
  }
}

}  // namespace
