// File times on POSIX: 100-ns units since 1601 UTC, broken down in the local time zone.
#include <ctime>

#include "platform/CalendarTime.h"
#include "platform/posix/PosixTimes.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t EpochDifference = 11644473600LL;
constexpr int64_t UnitsPerSecond = 10000000LL;

}  // namespace

FileTime fileTimeFromTimespec(const timespec& t) {
  return FileTime((int64_t(t.tv_sec) + EpochDifference) * UnitsPerSecond + t.tv_nsec / 100);
}

timespec timespecFromFileTime(FileTime time) {
  int64_t units = int64_t(time) - EpochDifference * UnitsPerSecond;
  int64_t seconds = units / UnitsPerSecond;
  int64_t rest = units % UnitsPerSecond;
  if (rest < 0) {
    rest += UnitsPerSecond;
    seconds--;
  }
  timespec t;
  t.tv_sec = time_t(seconds);
  t.tv_nsec = long(rest * 100);
  return t;
}

void CalendarTime::setFromFileTime(FileTime time) {
  int64_t seconds = int64_t(time / UnitsPerSecond) - EpochDifference;
  time_t t = time_t(seconds);
  tm local;
  if (localtime_r(&t, &local) == nullptr) {
    *this = CalendarTime();
    return;
  }
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec > 59 ? 59 : local.tm_sec;
  weekday = local.tm_wday;
  dayOfYear = computeDayOfYear(year, month, day);
  // Time zones differ from UTC by whole seconds, so the part below the second is the file time's.
  remainder = int32_t(time % UnitsPerSecond);
}

FileTime CalendarTime::toFileTime() const {
  tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  int64_t total = (int64_t(t) + EpochDifference) * UnitsPerSecond + remainder;
  return total < 0 ? 0 : FileTime(total);
}

void CalendarTime::setToNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  setFromFileTime(fileTimeFromTimespec(now));
}
