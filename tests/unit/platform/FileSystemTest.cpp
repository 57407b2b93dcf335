/*
 * Runs the time conversions and the file system functions, the latter on real files in a
 * TempFolder. Many results are checked a second time through stat or lstat, so that the functions
 * are not just compared with each other. Names go in as a narrow and a wide form, and most calls
 * here pass null for the wide one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "TempFolder.h"
#include "platform/CalendarTime.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace {

bool isFolder(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failing ASSERT leaves only this helper, and the calling test goes on. The four bytes written
// here are what the size check in the DirScanner test relies on.
void touch(const std::string& name) {
  DiskFile f;
  ASSERT_TRUE(f.create(name.c_str(), nullptr));
  f.write("data", 4);
  f.close();
}

TEST(CalendarTime, FileTimeRoundTripKeepsTheSubSecondPart) {
  // File times count units of 100 ns, 10,000,000 to the second. The round numbers are whole
  // seconds, so the added 1234567 and 9999999 (the largest possible) must come back as the
  // remainder.
  const FileTime samples[] = {
      FileTime(132000000000000000ULL) + 1234567,  // 2019, with 0.1234567 s
      FileTime(116444736000000000ULL),            // 1970-01-01 00:00:00 UTC
      FileTime(127000000000000000ULL) + 9999999,
  };
  for (FileTime t : samples) {
    CalendarTime c;
    c.setFromFileTime(t);
    EXPECT_EQ(c.toFileTime(), t);
    EXPECT_EQ(c.remainder, int32_t(t % 10000000));
    EXPECT_EQ(c.dayOfYear, CalendarTime::computeDayOfYear(c.year, c.month, c.day));
  }
}

TEST(CalendarTime, DosTimes) {
  CalendarTime zero;
  // A zero DOS time has month 0 and day 0, which is no real date, yet it counts as set. Only a
  // CalendarTime that was never filled is unset.
  zero.setFromDosTime(0);
  EXPECT_EQ(zero.year, 1980);
  EXPECT_EQ(zero.month, 0);
  EXPECT_EQ(zero.day, 0);
  EXPECT_TRUE(zero.isSet());
  CalendarTime t;
  // Packs the fields the DOS way: year since 1980 from bit 25, month from 21, day from 16, hour
  // from 11, minute from 5, and half the seconds in the low five bits. The 22 therefore reads back
  // as 44.
  t.setFromDosTime((uint32_t(2024 - 1980) << 25) | (2u << 21) | (29u << 16) | (23u << 11) |
                   (59u << 5) | 22u);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 44);
  t.second = 45;  // odd seconds are stored halved
  CalendarTime back;
  back.setFromDosTime(t.asDosTime());
  EXPECT_EQ(back.second, 44);
}

TEST(CalendarTime, CalendarAndComparisons) {
  // Days are counted from zero: 1 March 2023 has 31 + 28 = 59 days before it, and 60 in the leap
  // year 2024.
  EXPECT_EQ(CalendarTime::computeDayOfYear(2023, 3, 1), 59);
  EXPECT_EQ(CalendarTime::computeDayOfYear(2024, 3, 1), 60);
  EXPECT_EQ(CalendarTime::computeDayOfYear(2024, 1, 1), 0);
  EXPECT_TRUE(CalendarTime::isLeapYear(2000));
  EXPECT_FALSE(CalendarTime::isLeapYear(1900));
  CalendarTime a, b, unset;
  a.setFromDosTime((uint32_t(2010 - 1980) << 25) | (6u << 21) | (1u << 16));
  b = a;
  // A single 100 ns unit is enough to make b newer, so the comparisons have to include the part
  // below a second.
  b.remainder = 1;
  EXPECT_TRUE(b.isNewer(a));
  EXPECT_TRUE(a.isOlder(b));
  EXPECT_FALSE(a.isEqual(b));
  EXPECT_TRUE(a.isNewerOrEqual(a));
  EXPECT_EQ(unset.toFileTime64(), 0u);
  EXPECT_TRUE(unset.isOlder(a));
}

TEST(CreatePath, CreatesEveryFolderAndReportsExistingOnesAsFailure) {
  TempFolder dir;
  // Relative, as the extraction uses it: every folder on the way is new.
  char previous[NameBufferSize];
  // The current directory belongs to the whole process, so it is saved here and put back below
  // before other tests run.
  ASSERT_TRUE(getCurrentDirectory(previous, sizeof previous));
  ASSERT_TRUE(setCurrentDirectory(dir.path().c_str(), nullptr));
  // With true the last part is taken as a file name and not created, so only a and a\b appear.
  // With false, as in the later calls, the last part becomes a folder as well.
  EXPECT_TRUE(createPath("a\\b\\c.txt", nullptr, true));
  EXPECT_TRUE(isFolder(dir.file("a/b")));
  EXPECT_FALSE(isFolder(dir.file("a/b/c.txt")));
  EXPECT_FALSE(createPath("a\\b\\c.txt", nullptr, true));  // both exist now
  EXPECT_TRUE(createPath("d/e/", nullptr, false));  // a final separator names no further folder
  EXPECT_TRUE(isFolder(dir.file("d/e")));
  ASSERT_TRUE(setCurrentDirectory(previous, nullptr));
  std::string folders = dir.file("x\\y/z");
  WideChar wide[NameBufferSize];
  ASSERT_TRUE(ansiToWide(folders.c_str(), wide, NameBufferSize));
  // The result is not checked because the absolute path begins with folders that exist already,
  // which createPath reports as failure. What counts is that the folders are there afterwards,
  // mixed separators included.
  createPath(nullptr, wide, false);
  EXPECT_TRUE(isFolder(dir.file("x/y/z")));
  // The result tells two failures apart: 1 when the folder exists already, 2 when its parent is
  // missing.
  EXPECT_EQ(createDirectory(dir.file("x").c_str(), nullptr, 0), 1);
  EXPECT_EQ(createDirectory(dir.file("q/r").c_str(), nullptr, 0), 2);
}

TEST(Attributes, ReadOnlyMapsToTheWriteBits) {
  TempFolder dir;
  std::string f = dir.file("f");
  touch(f);
  EXPECT_EQ(getFileAttr(f.c_str(), nullptr) & FileAttrReadOnly, 0u);
  EXPECT_TRUE(setFileAttr(f.c_str(), nullptr, FileAttrReadOnly | FileAttrArchive));
  EXPECT_NE(getFileAttr(f.c_str(), nullptr) & FileAttrReadOnly, 0u);
  struct stat st;
  stat(f.c_str(), &st);
  // 0222 covers the write bits of owner, group and others, and read-only has to clear all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(clearFileAttr(f.c_str(), nullptr));
  EXPECT_EQ(getFileAttr(f.c_str(), nullptr) & FileAttrReadOnly, 0u);
  EXPECT_TRUE(isDirectoryAttr(getFileAttr(dir.path().c_str(), nullptr)));
  // getFileAttr returns this value for a missing name, so it must not pass for a folder.
  EXPECT_FALSE(isDirectoryAttr(InvalidFileAttributes));
  EXPECT_EQ(getFileAttr(dir.file("none").c_str(), nullptr), InvalidFileAttributes);
  EXPECT_FALSE(fileExists(dir.file("none").c_str(), nullptr));
}

TEST(SetFileTimesByName, AReadOnlyFileGetsItsTimesAndStaysReadOnly) {
  TempFolder dir;
  std::string f = dir.file("ro");
  touch(f);
  // Made read-only before the times are set, so setFileTimesByName has to get past the attribute
  // and still leave it in place.
  setFileAttr(f.c_str(), nullptr, FileAttrReadOnly);
  CalendarTime t;
  // This is 1999-12-31 10:00:00. The even second matters because DOS times cannot hold odd ones,
  // and the comparison below would otherwise lose one.
  t.setFromDosTime((uint32_t(1999 - 1980) << 25) | (12u << 21) | (31u << 16) | (10u << 11));
  setFileTimesByName(f.c_str(), nullptr, &t, nullptr, nullptr);
  FoundEntry entry;
  ASSERT_TRUE(findOne(f.c_str(), nullptr, &entry));
  EXPECT_EQ(entry.dosTime, t.asDosTime());
  EXPECT_NE(entry.attributes & FileAttrReadOnly, 0u);
}

TEST(DirScanner, ListsEntriesWithoutDotsAndFillsThem) {
  TempFolder dir;
  touch(dir.file("one.txt"));
  touch(dir.file("two.bin"));
  touch(dir.file("\xE4\xB8\xAD.txt"));
  createDirectory(dir.file("sub").c_str(), nullptr, 0);
  DirScanner scanner;
  scanner.setMask((dir.path() + "/*").c_str());
  FoundEntry entry;
  std::set<std::string> names;
  while (scanner.next(&entry)) {
    // Collecting the names in a set makes the check independent of the listing order, and a "." or
    // ".." entry would show up as an extra name.
    names.insert(pointToName(entry.name));
    if (std::string(entry.name) == dir.file("sub")) {
      EXPECT_TRUE(entry.isDirectory);
    }
    if (std::string(entry.name) == dir.file("one.txt")) {
      EXPECT_EQ(entry.size, 4u);
      EXPECT_EQ(entry.wideName[0], 0);  // plain characters only
      EXPECT_FALSE(entry.isDirectory);
    }
    if (std::string(entry.name) == dir.file("\xE4\xB8\xAD.txt")) {
      EXPECT_NE(entry.wideName[0], 0);
    }
  }
  // next() returns false both at the end and on failure; the error flag tells the two apart.
  EXPECT_FALSE(entry.error);
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.bin", "\xE4\xB8\xAD.txt", "sub"}));
  // Setting a mask again restarts a finished scanner. Two names match, one.txt and the one with
  // the non-ASCII character.
  scanner.setMask((dir.path() + "/*.txt").c_str());
  int count = 0;
  while (scanner.next(&entry)) count++;
  EXPECT_EQ(count, 2);
  DirScanner missing;
  missing.setMask(dir.file("nothere/*").c_str());
  EXPECT_FALSE(missing.next(&entry));
  EXPECT_FALSE(entry.error);  // a missing folder is no error
}

TEST(FileSystem, FindOneFullPathsDeletionAndRenames) {
  TempFolder dir;
  FoundEntry entry;
  EXPECT_FALSE(findOne(dir.file("*").c_str(), nullptr, &entry));
  touch(dir.file("a"));
  ASSERT_TRUE(findOne(dir.file("a").c_str(), nullptr, &entry));
  EXPECT_STREQ(entry.name, dir.file("a").c_str());
  EXPECT_EQ(entry.shortName[0], 0);
  char full[NameBufferSize];
  getFullPath("/x/./y/../z//w/", full);
  // The "." goes, ".." takes y with it and the double slash shrinks to one, while the final slash
  // stays.
  EXPECT_STREQ(full, "/x/z/w/");
  touch(dir.file("b"));
  // b exists, so the rename is refused and a keeps its name, which the next rename depends on.
  EXPECT_FALSE(renameFile(dir.file("a").c_str(), nullptr, dir.file("b").c_str(), nullptr));
  EXPECT_TRUE(renameFile(dir.file("a").c_str(), nullptr, dir.file("c").c_str(), nullptr));
  EXPECT_TRUE(deleteFile(dir.file("c").c_str(), nullptr));
  EXPECT_FALSE(deleteFile(dir.file("c").c_str(), nullptr));
  EXPECT_FALSE(deleteFile(dir.path().c_str(), nullptr));  // folders are not files
}

TEST(FileSystem, ReplaceFileTakesTheNameOfAnExistingFileButNotOfAFolder) {
  TempFolder dir;
  touch(dir.file("old"));
  DiskFile f;
  ASSERT_TRUE(f.create(dir.file("new").c_str(), nullptr));
  f.write("newer", 5);
  f.close();
  ASSERT_TRUE(replaceFile(dir.file("new").c_str(), nullptr, dir.file("old").c_str(), nullptr));
  struct stat st;
  EXPECT_NE(lstat(dir.file("new").c_str(), &st), 0);
  ASSERT_EQ(lstat(dir.file("old").c_str(), &st), 0);
  // Five bytes is the length of "newer"; touch() wrote only four, so the size shows that the new
  // content took over the old name.
  EXPECT_EQ(st.st_size, 5);
  ASSERT_TRUE(replaceFile(dir.file("old").c_str(), nullptr, dir.file("fresh").c_str(), nullptr));
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  EXPECT_FALSE(
      replaceFile(dir.file("fresh").c_str(), nullptr, dir.file("folder").c_str(), nullptr));
  // A refused replacement must leave the source where it was, or its data would be lost.
  EXPECT_EQ(lstat(dir.file("fresh").c_str(), &st), 0);
}

}  // namespace
