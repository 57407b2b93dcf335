// The parts of CalendarTime that need no system calls: DOS date-times, comparisons, the calendar.
// The file-time conversions are in posix/ and win32/ (they need the system's local time rules).
#include "platform/CalendarTime.h"

// Packs and unpacks 32-bit DOS date-times, compares times and counts days. Ordering goes through
// toFileTime64, while equality compares the broken-down fields directly. Unpacking leaves weekday
// and dayOfYear as they were.
void CalendarTime::setFromDosTime(uint32_t v) {
  second = int32_t(v & 31) * 2;
  minute = int32_t((v >> 5) & 63);
  hour = int32_t((v >> 11) & 31);
  day = int32_t((v >> 16) & 31);
  month = int32_t((v >> 21) & 15);
  year = int32_t(v >> 25) + 1980;
  remainder = 0;
}

uint32_t CalendarTime::asDosTime() const {
  // Seconds are stored in two-second steps and remainder is dropped: 59 is packed as 29 and
  // unpacks as 58.
  return uint32_t(second / 2) | uint32_t(minute) << 5 | uint32_t(hour) << 11 | uint32_t(day) << 16 |
         uint32_t(month) << 21 | uint32_t(year - 1980) << 25;
}

// Two unset times both give 0, so neither is older or newer.
uint64_t CalendarTime::toFileTime64() const { return isSet() ? toFileTime() : 0; }

bool CalendarTime::isEqual(const CalendarTime& o) const {
  // weekday and dayOfYear are left out, since only setFromFileTime fills them.
  return year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second && remainder == o.remainder;
}

bool CalendarTime::isOlder(const CalendarTime& o) const {
  return toFileTime64() < o.toFileTime64();
}
bool CalendarTime::isNewer(const CalendarTime& o) const {
  return toFileTime64() > o.toFileTime64();
}
bool CalendarTime::isNewerOrEqual(const CalendarTime& o) const { return isNewer(o) || isEqual(o); }

bool CalendarTime::isLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t CalendarTime::computeDayOfYear(int32_t y, int32_t m, int32_t d) {
  static const int32_t monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = d - 1;
  for (int32_t i = 1; i < m && i <= 12; i++) days += monthLength[i - 1];
  // The table has 28 days for February, so later months add the leap day: 1 March 2024 gives 0 +
  // 31 + 28 + 1 = 60.
  if (m > 2 && isLeapYear(y)) days++;
  return days;
}
