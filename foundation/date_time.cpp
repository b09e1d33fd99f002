/*
 * Converts between second counts since 1970, calendar fields and display texts, and measures
 * elapsed time. Formatting runs from tm_format through tm_breakdown to breakdown_into; parsing
 * runs from tm_parse through split_date to tm_make, the inverse calculation. Both directions apply
 * local_minus_utc to local times and leave ISO texts in UTC. Zero serves as the failure result and
 * as the unknown time, so the exact epoch cannot stand for a known date. Returned fields and
 * formatted texts live in static storage that the next call overwrites, so copy them to keep them.
 */
#include "foundation/date_time.h"

#include "foundation/text_utils.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

const char* const tm_month_short[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const tm_month_long[12] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

namespace {

constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kDay = 86400;
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2037;

bool leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_year(int64_t year) { return leap_year(year) ? 366 : 365; }

// Month counts from 0 here, while tm_fields counts from 1: February 2000 is month 1 and gives 29.
int days_in_month(int64_t year, int month /* 0..11 */) {
  return month == 1 && leap_year(year) ? 29 : kDaysPerMonth[month];
}

// The local offset is the zone's standard offset plus one hour when daylight
// saving is in force at the moment of the call, whatever the date being
// converted. Stored times and the texts shown for them have always been
// converted this way, so a summer date shown in winter is one hour off;
// changing that would move every stored local time typed in by users.
int64_t local_minus_utc() {
  // tzset fills timezone with the seconds west of UTC, hence the turned sign below: five hours
  // west gives -18000, or -14400 with daylight saving.
  tzset();
  time_t now = std::time(nullptr);
  struct tm parts;
  bool dst = localtime_r(&now, &parts) && parts.tm_isdst > 0;
  return -static_cast<int64_t>(timezone) + (dst ? 3600 : 0);
}

tm_fields g_fields;

void breakdown_into(int64_t t, tm_fields* f) {
  int64_t days = t / kDay;
  int64_t rest = t % kDay;
  // Division truncates towards zero, so a negative remainder borrows a day: -3600 becomes day -1
  // with 82800 seconds left, which is 23:00 on 31 December 1969.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  int64_t year = kFirstYear;
  // A local time just before the epoch (a zone west of UTC) falls in 1969.
  while (days < 0) {
    --year;
    days += days_in_year(year);
  }
  while (days >= days_in_year(year)) {
    days -= days_in_year(year);
    ++year;
  }
  f->yday = static_cast<int32_t>(days + 1);
  int month = 0;
  // Each pass removes a whole month, so what is left in days is the zero-based day of the month.
  while (month < 11 && days >= days_in_month(year, month)) {
    days -= days_in_month(year, month);
    ++month;
  }
  f->year = static_cast<int32_t>(year);
  f->month = month + 1;
  f->day = static_cast<int32_t>(days + 1);
  f->hour = static_cast<int32_t>(rest / 3600);
  f->minute = static_cast<int32_t>(rest / 60 % 60);
  f->second = static_cast<int32_t>(rest % 60);
}

const char* am_pm(int hour) { return hour < 12 ? "AM" : "PM"; }

int hour12(int hour) { return hour > 12 ? hour - 12 : hour; }

// The test for c is needed because strchr also finds the terminating zero, which would make the
// end of the text a separator and send split_date past it.
bool is_date_separator(char c) { return c && std::strchr("/-. ,=\\':", c) != nullptr; }

// Splits the date part in place into exactly three fields.
bool split_date(char* text, char* fields[3]) {
  int count = 0;
  char* p = text;
  while (*p) {
    while (is_date_separator(*p)) *p++ = '\0';
    if (!*p) break;
    // Runs of separators count as one, and a fourth field fails the split.
    if (count == 3) return false;
    fields[count++] = p;
    while (*p && !is_date_separator(*p)) ++p;
  }
  return count == 3;
}

}  // namespace

int tm_month_index(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 12; ++i) {
    if (str_nicmp(tm_month_short[i], name, 3) == 0 || str_icmp(tm_month_long[i], name) == 0)
      return i;
  }
  return -1;
}

uint64_t tm_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

tm_time tm_now() { return static_cast<tm_time>(std::time(nullptr)); }

const tm_fields* tm_breakdown(tm_time t, bool local) {
  // Widened before the offset is added, so a time near the epoch can go below zero west of UTC
  // instead of wrapping.
  int64_t v = t;
  if (local) v += local_minus_utc();
  breakdown_into(v, &g_fields);
  return &g_fields;
}

tm_time tm_make(const tm_fields* f, bool local) {
  // The month limit also keeps the table lookups below in range. A day past its month's end counts
  // on into the next: 31 February 2021 gives 3 March.
  if (!f || f->year < kFirstYear || f->year > kLastYear || f->month > 12) return 0;
  int64_t days = 0;
  for (int y = kFirstYear; y < f->year; ++y) days += days_in_year(y);
  for (int m = 0; m + 1 < f->month; ++m) days += days_in_month(f->year, m);
  days += static_cast<int64_t>(f->day) - 1;
  int64_t t = days * kDay + static_cast<int64_t>(f->hour) * 3600 +
              static_cast<int64_t>(f->minute) * 60 + f->second;
  if (local) t -= local_minus_utc();
  // Fields that land before 1970 or past the 32-bit range name no time we can
  // store; wrapping them would give a valid-looking date decades away.
  if (t < 0 || t > static_cast<int64_t>(UINT32_MAX)) return 0;
  return static_cast<tm_time>(t);
}

const char* tm_format(tm_time t, unsigned flags) {
  static char result[96];
  const unsigned date_flags = flags & 0xFF;
  const unsigned time_flags = (flags >> 8) & 0xFF;
  const bool iso = date_flags & TM_DATE_ISO;
  // The compact form already holds hours, minutes and seconds, so a separate time part would show
  // them twice.
  const bool with_time = !(date_flags & TM_DATE_COMPACT);

  if (t == 0 && !(flags & TM_DESCRIBE)) return "unknown";

  // ISO texts show UTC, the other formats local time. With t zero and TM_DESCRIBE set, f stays
  // null and the branches write their pattern instead, such as dd-mm-yyyy.
  const tm_fields* f = t ? tm_breakdown(t, !iso) : nullptr;
  char date[48] = "";
  char time[48] = "";

  // When several flags are set the first match wins, here and in the time chain below.
  if (date_flags & TM_DATE_DMY_NAME) {
    if (f) std::snprintf(date, sizeof date, "%02d-%s-%04d", f->day, tm_month_short[f->month - 1], f->year);
    else std::strcpy(date, "dd-mmm-yyyy");
  } else if (date_flags & TM_DATE_LONG) {
    if (f) std::snprintf(date, sizeof date, "%s %d, %d", tm_month_long[f->month - 1], f->day, f->year);
    else std::strcpy(date, "Mmmmmm dd, yyyy");
  } else if (date_flags & TM_DATE_ISO) {
    if (f) std::snprintf(date, sizeof date, "%04d-%02d-%02d", f->year, f->month, f->day);
    else std::strcpy(date, "yyyy-mm-ddThh:mm:ssZ");
  } else if (date_flags & TM_DATE_YDAY) {
    if (f) std::snprintf(date, sizeof date, "%03d, %04d", f->yday, f->year);
    else std::strcpy(date, "ddd, yyyy");
  } else if (date_flags & TM_DATE_DMY) {
    if (f) std::snprintf(date, sizeof date, "%02d-%02d-%04d", f->day, f->month, f->year);
    else std::strcpy(date, "dd-mm-yyyy");
  } else if (date_flags & TM_DATE_YMD) {
    if (f) std::snprintf(date, sizeof date, "%04d-%02d-%02d", f->year, f->month, f->day);
    else std::strcpy(date, "yyyy-mm-dd");
  } else if (date_flags & TM_DATE_COMPACT) {
    if (f)
      std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d", f->year, f->month, f->day,
                    f->hour, f->minute, f->second);
    else std::strcpy(date, "yyyymmddhhmmss");
  }

  if (with_time) {
    if (time_flags & 0x01) {
      if (f) std::snprintf(time, sizeof time, "%2d:%02d %s", hour12(f->hour), f->minute, am_pm(f->hour));
      else std::strcpy(time, " hh:mm AM/PM");
    } else if (time_flags & 0x02) {
      if (f) std::snprintf(time, sizeof time, "%02d:%02d", f->hour, f->minute);
      else std::strcpy(time, " hh:mm");
    } else if (iso) {
      // The ISO date's description already shows its time.
      if (f) std::snprintf(time, sizeof time, "T%02d:%02d:%02dZ", f->hour, f->minute, f->second);
    } else if (time_flags & 0x08) {
      if (f) std::snprintf(time, sizeof time, "%02dhr %02dmin", f->hour, f->minute);
      else std::strcpy(time, " hhhr mmmin");
    } else if (time_flags & 0x04) {
      if (f)
        std::snprintf(time, sizeof time, "%2dhr %02dmin %s", hour12(f->hour), f->minute, am_pm(f->hour));
      else std::strcpy(time, " hhhr mmmin AM/PM");
    } else if (time_flags & 0x10) {
      if (f) std::snprintf(time, sizeof time, "%02d:%02d:%02d", f->hour, f->minute, f->second);
      else std::strcpy(time, " hh:mm:ss");
    }
  }

  // The time patterns carry their own leading blank, so they are joined without one; real values
  // get a blank only when both parts exist.
  if (!f) std::snprintf(result, sizeof result, "%s%s", date, time);
  else if (date[0] && time[0]) std::snprintf(result, sizeof result, "%s %s", date, time);
  else std::snprintf(result, sizeof result, "%s", date[0] ? date : time);
  return result;
}

const char* tm_format_now(unsigned flags) { return tm_format(tm_now(), flags); }

tm_time tm_parse(const char* text, unsigned flags) {
  if (!text) return 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  const bool iso = flags & TM_DATE_ISO;

  char* time_part = nullptr;
  // The first colon marks the time, and the digits before it are its hours. In
  // 2021-03-04T05:06:07Z the walk back stops at 05, and the T becomes the end of the date.
  if (char* colon = std::strchr(buffer, ':')) {
    char* start = colon;
    while (start > buffer && std::isdigit(static_cast<unsigned char>(start[-1]))) --start;
    // A time with no date before it leaves no date fields.
    if (start == buffer) return 0;
    // The character between date and time (a blank, a "T") belongs to neither.
    start[-1] = '\0';
    time_part = start;
  }

  char* fields[3];
  if (!split_date(buffer, fields)) return 0;

  tm_fields f{};
  if (iso) {
    f.year = std::atoi(fields[0]);
    f.month = std::atoi(fields[1]);
    f.day = std::atoi(fields[2]);
  } else {
    const char* day_text;
    const char* year_text;
    // A month name may stand first or second: "Mar 4, 2021" takes the day from field 1,
    // "04-Mar-2021" from field 0. Dates in numbers alone are read day first.
    if (str_is_alpha(fields[0]) || str_is_alpha(fields[1])) {
      const int name = str_is_alpha(fields[0]) ? 0 : 1;
      const int index = tm_month_index(fields[name]);
      if (index < 0) return 0;
      f.month = index + 1;
      day_text = fields[name == 0 ? 1 : 0];
      year_text = fields[2];
    } else {
      day_text = fields[0];
      f.month = std::atoi(fields[1]);
      year_text = fields[2];
    }
    f.day = std::atoi(day_text);
    f.year = std::atoi(year_text);
    // Two-digit years split at 70: 21 gives 2021 and 99 gives 1999. A result past 2037, such as
    // 2045 from 45, is refused by tm_make.
    if (f.year < 70) f.year += 2000;
    else if (f.year < 100) f.year += 1900;
  }

  if (time_part) {
    if (iso) {
      if (std::sscanf(time_part, "%d:%d:%dZ", &f.hour, &f.minute, &f.second) != 3) return 0;
    } else if (flags & TM_TIME_12H) {
      char word[64];
      if (std::sscanf(time_part, "%d : %d %63s", &f.hour, &f.minute, word) != 3) return 0;
      // 12 PM is already hour 12, so only the other afternoon hours shift: 3:20 PM becomes 15:20.
      if (word[0] == 'P' && f.hour != 12) f.hour += 12;
    } else {
      if (std::sscanf(time_part, "%d : %d", &f.hour, &f.minute) != 2) return 0;
    }
  }
  return tm_make(&f, !iso);
}

void fmt_duration(char* buffer, std::size_t size, long seconds) {
  if (!buffer || size == 0) return;
  // At least one second is shown, because zero would skip every part and leave the text empty.
  if (seconds < 1) seconds = 1;
  const long hours = seconds / 3600;
  const long minutes = seconds % 3600 / 60;
  const long secs = seconds % 60;
  char text[96] = "";
  std::size_t used = 0;
  auto part = [&](long n, const char* unit) {
    if (n == 0) return;
    // Each part begins with a blank, so 3661 gives " 1 hour 1 minute 1 second". Even the largest
    // long needs well under 96 characters, so used stays inside text.
    int k = std::snprintf(text + used, sizeof text - used, " %ld %s%s", n, unit, n == 1 ? "" : "s");
    if (k > 0) used += static_cast<std::size_t>(k);
  };
  part(hours, "hour");
  part(minutes, "minute");
  part(secs, "second");
  std::snprintf(buffer, size, "%s", text);
}

namespace {

// Start values for callers that pass null. The two pointers fall back separately, so both
// stopwatch calls must make the same choice for each.
long g_stopwatch_seconds;
long g_stopwatch_ms;

void local_time_of_day(long* seconds, long* milliseconds) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm parts;
  time_t now = ts.tv_sec;
  localtime_r(&now, &parts);
  *seconds = parts.tm_hour * 3600L + parts.tm_min * 60L + parts.tm_sec;
  *milliseconds = ts.tv_nsec / 1000000;
}

}  // namespace

void tm_stopwatch_start(long* seconds, long* milliseconds) {
  long s, ms;
  local_time_of_day(&s, &ms);
  *(seconds ? seconds : &g_stopwatch_seconds) = s;
  *(milliseconds ? milliseconds : &g_stopwatch_ms) = ms;
}

long tm_stopwatch_ms(const long* seconds, const long* milliseconds) {
  long s, ms;
  local_time_of_day(&s, &ms);
  const long start_s = seconds ? *seconds : g_stopwatch_seconds;
  const long start_ms = milliseconds ? *milliseconds : g_stopwatch_ms;
  // The millisecond difference may be negative and then borrows from the seconds: from 10.900 to
  // 12.100 gives 2000 - 800 = 1200.
  return (s - start_s) * 1000 + (ms - start_ms);
}
