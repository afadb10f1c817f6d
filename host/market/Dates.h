// host/market/Dates.h
// Calendar arithmetic on yyyymmdd dates (proleptic Gregorian), for the bundle checks and the
// generator's trading calendar.
#pragma once

#include <cstdint>

namespace tessel {

inline bool IsLeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline uint32_t DaysInMonth(uint32_t y, uint32_t m) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1u : 0u);
}

// A real calendar day with a four-digit year.
inline bool IsValidDate(uint32_t date) {
  uint32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  return y >= 1000 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// Days since 1970-01-01 of a valid date.
inline int64_t DayNumber(uint32_t date) {
  int64_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The yyyymmdd date of a day number.
inline uint32_t DateOfDayNumber(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  return (uint32_t)(y * 10000 + m * 100 + d);
}

// 0 Monday .. 6 Sunday.
inline int Weekday(uint32_t date) {
  int64_t z = DayNumber(date);  // 1970-01-01 was a Thursday
  int64_t w = (z + 3) % 7;
  return (int)(w < 0 ? w + 7 : w);
}

}  // namespace tessel
