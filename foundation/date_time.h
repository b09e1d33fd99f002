// Dates and times. Times are unsigned 32-bit seconds since 1970-01-01 00:00:00
// UTC; 0 means "no time" and is shown as "unknown". The calendar covers the
// years 1970 to 2037.
#pragma once
#include <cstddef>
#include <cstdint>

using tm_time = uint32_t;

// Calendar fields; tm_breakdown returns one static record overwritten by every call.
struct tm_fields {
  int32_t year;
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t yday;    // 1..366
  int32_t hour;
  int32_t minute;
  int32_t second;
};

// Date layout flags (low byte of the format word).
enum : unsigned {
  TM_DATE_DMY_NAME = 0x01,   // dd-mmm-yyyy
  TM_DATE_LONG = 0x02,       // Mmmmmm dd, yyyy
  TM_DATE_ISO = 0x04,        // yyyy-mm-dd Thh:mm:ssZ (UTC)
  TM_DATE_YDAY = 0x10,       // ddd, yyyy
  TM_DATE_DMY = 0x20,        // dd-mm-yyyy
  TM_DATE_YMD = 0x40,        // yyyy-mm-dd
  TM_DATE_COMPACT = 0x80,    // yyyymmddhhmmss
  // Time layout flags (second byte).
  TM_TIME_12H = 0x100,       // hh:mm AM/PM
  TM_TIME_HM = 0x200,        // hh:mm
  TM_TIME_HRMIN_12H = 0x400, // hhhr mmmin AM/PM
  TM_TIME_HRMIN = 0x800,     // hhhr mmmin
  TM_TIME_HMS = 0x1000,      // hh:mm:ss
  TM_DESCRIBE = 0x8000,      // a zero time shows the layout's description
};

extern const char* const tm_month_short[12];
extern const char* const tm_month_long[12];

int tm_month_index(const char* name);
uint64_t tm_now_ms();
tm_time tm_now();
const tm_fields* tm_breakdown(tm_time t, bool local);
tm_time tm_make(const tm_fields* fields, bool local);
const char* tm_format(tm_time t, unsigned flags);
const char* tm_format_now(unsigned flags);
tm_time tm_parse(const char* text, unsigned flags);
void fmt_duration(char* buffer, std::size_t size, long seconds);
void tm_stopwatch_start(long* seconds, long* milliseconds);
long tm_stopwatch_ms(const long* seconds, const long* milliseconds);
