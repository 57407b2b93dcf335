// The program's time value: a broken-down local time, and its conversions to system file times
// and to the DOS date-time of the archive format.
#pragma once

#include <cstdint>

// A system file time: 100-nanosecond units since 1601-01-01 UTC (Win32 FILETIME as one number).
using FileTime = uint64_t;

struct CalendarTime {
  int32_t year = 0;       // the full year; 0 means "not set"
  int32_t month = 0;      // 1..12
  int32_t day = 0;        // 1..31
  int32_t hour = 0;       // 0..23
  int32_t minute = 0;     // 0..59
  int32_t second = 0;     // 0..59
  int32_t remainder = 0;  // below the second, in 100-ns units
  int32_t weekday = 0;    // 0 = Sunday; filled only by setFromFileTime
  int32_t dayOfYear = 0;  // 0-based; filled only by setFromFileTime

  bool isSet() const { return year != 0; }

  // System (UTC) file time -> local broken-down time, sub-second part in remainder.
  void setFromFileTime(FileTime time);
  // Local broken-down time plus remainder -> system (UTC) file time.
  FileTime toFileTime() const;
  // 0 when not set, else toFileTime.
  uint64_t toFileTime64() const;
  void setFromDosTime(uint32_t dosTime);
  uint32_t asDosTime() const;
  void setToNow();

  bool isEqual(const CalendarTime& other) const;
  bool isOlder(const CalendarTime& other) const;
  bool isNewer(const CalendarTime& other) const;
  bool isNewerOrEqual(const CalendarTime& other) const;

  static bool isLeapYear(int32_t year);
  // 0-based day of the year of a date.
  static int32_t computeDayOfYear(int32_t year, int32_t month, int32_t day);
};
