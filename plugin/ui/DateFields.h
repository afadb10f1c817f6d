// plugin/ui/DateFields.h
// Trading dates as the dialogs hold them (yyyymmdd) and as their date pickers show them.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <ctime>

// The date of the picker's fields as yyyymmdd.
inline uint32_t DateOfFields(const SYSTEMTIME& st) {
  return st.wYear * 10000u + st.wMonth * 100u + st.wDay;
}

// Puts the date yyyymmdd into year, month and day of st; the other fields stay.
inline void SetDateFields(SYSTEMTIME& st, uint32_t date) {
  st.wYear = static_cast<WORD>(date / 10000);
  st.wMonth = static_cast<WORD>((date % 10000) / 100);
  st.wDay = static_cast<WORD>(date % 100);
}

// Midnight of the date yyyymmdd as local calendar time (daylight-saving time as the system
// knows it), or 0 when the system cannot represent it.
inline time_t CalendarTimeOfDate(uint32_t date) {
  struct tm t = tm();
  t.tm_year = static_cast<int>(date / 10000) - 1900;
  t.tm_mon = static_cast<int>((date / 100) % 100) - 1;
  t.tm_mday = static_cast<int>(date % 100);
  t.tm_isdst = -1;
  const time_t calendar = mktime(&t);
  return calendar == static_cast<time_t>(-1) ? 0 : calendar;
}
