/*
 * Converts between UTC file times and the local calendar fields. A file time is shifted to local
 * time and split into fields, with the part below one second kept in remainder; the way back joins
 * the fields, adds remainder and shifts to UTC.
 */
#include <windows.h>

#include "platform/CalendarTime.h"
#include "platform/win32/Win32Times.h"

void CalendarTime::setFromFileTime(FileTime time) {
  FILETIME utc = toFiletime(time);
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
    *this = CalendarTime();
    return;
  }
  year = st.wYear;
  month = st.wMonth;
  day = st.wDay;
  hour = st.wHour;
  minute = st.wMinute;
  second = st.wSecond;
  weekday = st.wDayOfWeek;
  dayOfYear = computeDayOfYear(year, month, day);
  // With the milliseconds cleared the fields stand for the whole second, so the difference below
  // is the fraction in 100 ns units, 0 to 9,999,999.
  st.wMilliseconds = 0;
  FILETIME whole;
  SystemTimeToFileTime(&st, &whole);
  remainder = int32_t(fromFiletime(local) - fromFiletime(whole));
}

FileTime CalendarTime::toFileTime() const {
  SYSTEMTIME st;
  st.wYear = WORD(year);
  st.wMonth = WORD(month);
  st.wDay = WORD(day);
  st.wHour = WORD(hour);
  st.wMinute = WORD(minute);
  st.wSecond = WORD(second);
  st.wMilliseconds = 0;
  st.wDayOfWeek = 0;
  FILETIME local;
  if (!SystemTimeToFileTime(&st, &local)) return 0;
  FILETIME localWithRemainder = toFiletime(fromFiletime(local) + uint64_t(remainder));
  FILETIME utc;
  if (!LocalFileTimeToFileTime(&localWithRemainder, &utc)) return 0;
  return fromFiletime(utc);
}

void CalendarTime::setToNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  setFromFileTime(fromFiletime(now));
}
