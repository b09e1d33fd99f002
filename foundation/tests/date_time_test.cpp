/*
 * Checks calendar conversion, formatting, parsing, durations and the stopwatch against the C
 * library and against fixed texts. Local-time results depend on the process's TZ setting, so a
 * test that needs a particular zone holds a ScopedZone for its whole body. utc() supplies expected
 * times that do not depend on the zone, and fields() builds broken-down input. A tm_time of 0
 * serves both as the epoch and as the answer for input that cannot be converted, which is why
 * several tables expect 0.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "testing/scoped_env.h"

namespace {

// Pins the process's time zone for one test and puts the old one back.
class ScopedZone {
 public:
  // The zone must be in the environment before tzset reads it, so the call sits in the body, after
  // setting_ is built. localtime_r need not reread TZ by itself.
  explicit ScopedZone(const char* zone) : setting_("TZ", std::string(zone)) { tzset(); }

 private:
  // Gone last, so the library rereads the zone once the old one is back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  // Members are destroyed in reverse order, so this one must stay below reread_. Swapped, tzset
  // would run while the test's zone was still set, and later tests would inherit it.
  ScopedEnv setting_;
};

// timegm ignores TZ, so the result is the same inside and outside a ScopedZone. The C struct
// counts years from 1900 and months from 0: utc(2005, 1, 5) stores 105, 0 and 5.
tm_time utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<tm_time>(timegm(&t));
}

// The member between day and hour is left at 0, and the expected results hold with it unset, so
// tm_make must work from the other members.
tm_fields fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return tm_fields{year, month, day, 0, hour, minute, second};
}

}  // namespace

TEST(DateTime, BreakdownAgreesWithTheCLibrary) {
  // A spread of times over the whole unsigned range, checked against gmtime.
  uint64_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    // Unsigned multiplication wraps modulo 2^64 by definition, and the fixed seed gives the same
    // 3000 times on each run. The upper 32 bits are used because the low bits of such a generator
    // repeat after short periods.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    tm_time t = static_cast<tm_time>(x >> 32);
    time_t tt = t;
    struct tm ref;
    gmtime_r(&tt, &ref);
    const tm_fields* f = tm_breakdown(t, false);
    // struct tm counts years from 1900 and months and days of the year from 0, while tm_fields
    // holds the full year and counts both from 1. So 1 January has yday 1 here and tm_yday 0
    // there.
    ASSERT_EQ(f->year, ref.tm_year + 1900) << t;
    ASSERT_EQ(f->month, ref.tm_mon + 1) << t;
    ASSERT_EQ(f->day, ref.tm_mday) << t;
    ASSERT_EQ(f->yday, ref.tm_yday + 1) << t;
    ASSERT_EQ(f->hour, ref.tm_hour) << t;
    ASSERT_EQ(f->minute, ref.tm_min) << t;
    ASSERT_EQ(f->second, ref.tm_sec) << t;
    // The way back is checked only up to 2037, since tm_make answers 0 from 2038 on, as the table
    // in the next test shows. Time 0 is left out because its result could not be told from a
    // failure.
    if (f->year <= 2037 && t != 0) {
      tm_fields copy = *f;
      ASSERT_EQ(tm_make(&copy, false), t);
    }
  }
}

TEST(DateTime, MakeCalendarRules) {
  struct Case {
    tm_fields in;
    tm_time expected;
  };
  // The day is simply added on: February 2005 has 28 days, so the 30th lands two days later, on 2
  // March. An unusable year or a month above 12 gives 0 instead of a neighbouring date.
  const Case cases[] = {
      {fields(2000, 2, 29), utc(2000, 2, 29)},  // 2000 is a leap year
      {fields(2004, 12, 31, 23, 59, 59), utc(2004, 12, 31, 23, 59, 59)},
      {fields(2037, 12, 31, 23, 59, 59), utc(2037, 12, 31, 23, 59, 59)},
      {fields(2005, 2, 30), utc(2005, 3, 2)},  // the day is not checked
      {fields(2005, 0, 10), utc(2005, 1, 10)},  // a month below 1 adds nothing
      {fields(2100, 3, 1), 0},
      {fields(2038, 1, 1), 0},
      {fields(1969, 12, 31), 0},
      {fields(2005, 13, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tm_make(&c.in, false), c.expected)
        << c.in.year << "-" << c.in.month << "-" << c.in.day;
  }
  EXPECT_EQ(tm_make(nullptr, false), 0u);
}

TEST(DateTime, MonthIndex) {
  struct Case {
    const char* name;
    int index;
  };
  // Three letters decide, in either case, and what follows them is ignored, so "Janxyz" is still
  // 0. Fewer than three letters, an unknown name or null gives -1. The index starts at 0, one
  // below the month number in tm_fields.
  const Case cases[] = {{"Jan", 0},   {"jan", 0},      {"JANUARY", 0}, {"Janxyz", 0},
                        {"sep", 8},   {"September", 8}, {"Dec", 11},    {"De", -1},
                        {"", -1},     {"Foo", -1},      {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(tm_month_index(c.name), c.index) << (c.name ? c.name : "null");
}

TEST(DateTime, FormatLayouts) {
  // With local time equal to UTC, the layouts that show local time can be compared with values
  // from utc().
  ScopedZone zone("UTC0");
  const tm_time early = utc(2005, 1, 5, 0, 5, 9);
  const tm_time noon = utc(2005, 7, 15, 12, 30, 0);
  const tm_time afternoon = utc(2005, 7, 15, 13, 45, 7);
  struct Case {
    tm_time t;
    unsigned flags;
    const char* expected;
  };
  // The low byte picks the date layout and the higher bits the time part, so 0x201 is 0x01
  // followed by a 24-hour time. The 12-hour layouts pad the hour with a blank and show midnight as
  // 0. Day 196 is 15 July: 181 days up to the end of June, plus 15. For time 0 the result is
  // "unknown", unless 0x8000 asks for a picture of the layout.
  const Case cases[] = {
      {early, 0x01, "05-Jan-2005"},
      {early, 0x02, "January 5, 2005"},
      {early, 0x04, "2005-01-05 T00:05:09Z"},
      {early, 0x10, "005, 2005"},
      {afternoon, 0x10, "196, 2005"},
      {early, 0x20, "05-01-2005"},
      {early, 0x40, "2005-01-05"},
      {early, 0x80, "20050105000509"},
      {early, 0x03, "05-Jan-2005"},  // the first bit in the order wins
      {early, 0x60, "05-01-2005"},
      {early, 0x101, "05-Jan-2005  0:05 AM"},
      {noon, 0x101, "15-Jul-2005 12:30 PM"},
      {afternoon, 0x101, "15-Jul-2005  1:45 PM"},
      {early, 0x201, "05-Jan-2005 00:05"},
      {afternoon, 0x202, "July 15, 2005 13:45"},
      {early, 0x801, "05-Jan-2005 00hr 05min"},
      {afternoon, 0x401, "15-Jul-2005  1hr 45min PM"},
      {early, 0xC01, "05-Jan-2005 00hr 05min"},
      {afternoon, 0x1040, "2005-07-15 13:45:07"},
      {early, 0x300, " 0:05 AM"},
      {afternoon, 0x1000, "13:45:07"},
      {early, 0x1080, "20050105000509"},  // the compact layout has no time part
      {early, 0x104, "2005-01-05  0:05 AM"},  // the 12-hour time comes before the ISO time
      {early, 0x0, ""},
      {0, 0x201, "unknown"},
      {0, 0x0, "unknown"},
      {0, 0x8201, "dd-mmm-yyyy hh:mm"},
      {0, 0x8101, "dd-mmm-yyyy hh:mm AM/PM"},
      {0, 0x8002, "Mmmmmm dd, yyyy"},
      {0, 0x8004, "yyyy-mm-ddThh:mm:ssZ"},
      {0, 0x8010, "ddd, yyyy"},
      {0, 0x8020, "dd-mm-yyyy"},
      {0, 0x9040, "yyyy-mm-dd hh:mm:ss"},
      {0, 0x9080, "yyyymmddhhmmss"},
      {0, 0x8800, " hhhr mmmin"},
      {0, 0x8400, " hhhr mmmin AM/PM"},
      {0, 0x8000, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(tm_format(c.t, c.flags), c.expected) << std::hex << c.flags << " " << c.t;
  }
}

TEST(DateTime, LocalTimeInFixedOffsetZone) {
  // POSIX zone strings count the offset westwards, so -1:30 means one and a half hours east of
  // UTC. 23:40 on the 5th therefore becomes 01:10 on the 6th, which makes the date roll over too.
  ScopedZone zone("<+0130>-1:30");
  const tm_time t = utc(2005, 1, 5, 23, 40, 0);
  const tm_fields* f = tm_breakdown(t, true);
  EXPECT_EQ(f->year, 2005);
  EXPECT_EQ(f->month, 1);
  EXPECT_EQ(f->day, 6);
  EXPECT_EQ(f->hour, 1);
  EXPECT_EQ(f->minute, 10);
  tm_fields local = fields(2005, 1, 6, 1, 10);
  EXPECT_EQ(tm_make(&local, true), t);
  EXPECT_STREQ(tm_format(t, 0x201), "06-Jan-2005 01:10");
  // The ISO layout always shows UTC.
  EXPECT_STREQ(tm_format(t, 0x04), "2005-01-05 T23:40:00Z");
  // Local midnight of the first day lies before the epoch in UTC.
  tm_fields first = fields(1970, 1, 1, 0, 30);
  // 00:30 local less 1:30 is 23:00 on 31 December 1969. An unsigned time cannot hold that, so the
  // answer must be 0 and not a wrapped value far in the future.
  EXPECT_EQ(tm_make(&first, true), 0u);
}

TEST(DateTime, LocalTimeWestOfUtcNearTheEpoch) {
  ScopedZone zone("<-05>5");
  // 60 seconds less five hours is -17940, which is 19:01 on the day before the epoch. Subtracting
  // in unsigned 32-bit arithmetic would wrap into the year 2106, so the offset has to be applied
  // in a signed or wider type.
  const tm_fields* f = tm_breakdown(60, true);
  EXPECT_EQ(f->year, 1969);
  EXPECT_EQ(f->month, 12);
  EXPECT_EQ(f->day, 31);
  EXPECT_EQ(f->hour, 19);
  EXPECT_EQ(f->minute, 1);
}

TEST(DateTime, DaylightSavingInForceAddsOneHour) {
  // Daylight saving all year: three hours west, one hour back.
  ScopedZone zone("XST3XDT,0/0,J365/25");
  const tm_time t = utc(2005, 1, 5, 10, 0, 0);
  EXPECT_EQ(tm_breakdown(t, true)->hour, 8);
  tm_fields local = fields(2005, 1, 5, 8);
  EXPECT_EQ(tm_make(&local, true), t);
}

TEST(DateTime, DaylightSavingStateIsTodaysForEveryDate) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  time_t now = std::time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  // CET is one hour ahead, and one more while summer time is in force. In a run in July expected
  // is 2, and even the January date must then show hour 12. tm_isdst can be negative when the
  // state is unknown, hence the comparison with 0.
  const int expected = 1 + (parts.tm_isdst > 0 ? 1 : 0);
  // Winter and summer dates are both shifted by the offset in force today.
  EXPECT_EQ(tm_breakdown(utc(2005, 1, 15, 10), true)->hour, 10 + expected);
  EXPECT_EQ(tm_breakdown(utc(2005, 7, 15, 10), true)->hour, 10 + expected);
  tm_fields summer = fields(2005, 7, 15, 10 + expected);
  EXPECT_EQ(tm_make(&summer, true), utc(2005, 7, 15, 10));
}

TEST(DateTime, ParseLayouts) {
  ScopedZone zone("UTC0");
  const tm_time day = utc(2005, 1, 5);
  struct Case {
    const char* text;
    unsigned flags;
    tm_time expected;
  };
  // A date needs exactly three parts, so two or four give 0. A month name may stand first or
  // second, while an all-number date is read day first. Two-digit years fall in both centuries: 05
  // is 2005 and 75 is 1975. In the 12-hour layout PM adds 12 to 1 but leaves 12 alone.
  const Case cases[] = {
      {"05-Jan-2005", 0x01, day},
      {"Jan-05-2005", 0x01, day},
      {"jan 5 2005", 0x00, day},
      {"January 5, 2005", 0x02, day},
      {"05/01/2005", 0x00, day},
      {"5.1.05", 0x00, day},
      {"5.1.75", 0x00, utc(1975, 1, 5)},
      {"5=1\\1999", 0x00, utc(1999, 1, 5)},
      {"29-Feb-2000", 0x00, utc(2000, 2, 29)},
      {"01-Mar-2100", 0x00, 0},
      {"Foo-05-2005", 0x00, 0},
      {"05-Foo-2005", 0x00, 0},
      {"05-2005", 0x00, 0},
      {"1-2-2005-4", 0x00, 0},
      {"", 0x00, 0},
      {"05-Jan-2005 12:30", 0x201, utc(2005, 1, 5, 12, 30)},
      {"05-Jan-2005   7:05", 0x201, utc(2005, 1, 5, 7, 5)},
      {"05-Jan-2005 12:30:45", 0x201, utc(2005, 1, 5, 12, 30)},  // seconds are not read
      {"05-Jan-2005 12 : 30", 0x201, 0},  // the hour must stand directly before its colon
      {"05-Jan-2005 12:30 AM", 0x101, utc(2005, 1, 5, 12, 30)},
      {"05-Jan-2005 12:30 PM", 0x101, utc(2005, 1, 5, 12, 30)},
      {"05-Jan-2005 1:30 PM", 0x101, utc(2005, 1, 5, 13, 30)},
      {"05-Jan-2005 1:30 pm", 0x101, utc(2005, 1, 5, 1, 30)},
      {"05-Jan-2005 12:30", 0x101, 0},  // the suffix is required
      {"05-Jan-2005 12:xx", 0x201, 0},
      {"2005-01-05 T12:30:45Z", 0x04, utc(2005, 1, 5, 12, 30, 45)},
      {"2005-01-05T12:30:45Z", 0x04, utc(2005, 1, 5, 12, 30, 45)},
      {"2005-01-05", 0x04, day},
      {"2005-01-05 12:30", 0x04, 0},
      {"12:30", 0x201, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tm_parse(c.text, c.flags), c.expected) << '"' << c.text << "\" " << std::hex << c.flags;
  }
  EXPECT_EQ(tm_parse(nullptr, 0x201), 0u);
  // Only the first 63 characters are read: the time beyond them is lost.
  std::string longText = "05-Jan-2005" + std::string(60, ' ') + "12:30";
  // The date takes 11 characters and the blanks 60, so the time begins at the 72nd character. What
  // is left is a date without a time, which is read as midnight even though the flags ask for a
  // time.
  EXPECT_EQ(tm_parse(longText.c_str(), 0x201), day);
}

TEST(DateTime, ParseReadsLocalTimeButIsoAsUtc) {
  ScopedZone zone("<+0130>-1:30");
  EXPECT_EQ(tm_parse("06-Jan-2005 01:10", 0x201), utc(2005, 1, 5, 23, 40));
  EXPECT_EQ(tm_parse("2005-01-05 T23:40:00Z", 0x04), utc(2005, 1, 5, 23, 40));
}

TEST(DateTime, FormatThenParseRoundTrips) {
  const char* zones[] = {"UTC0", "<+0130>-1:30", "XST3XDT,0/0,J365/25"};
  // Whole minutes only, because the layouts in the inner loop show no seconds and would lose them.
  // In the shifted zones some times fall on another local day: 29 February 2000 23:59 reads 1
  // March 01:29 in the second zone.
  const tm_time times[] = {utc(1971, 3, 4, 5, 6, 0), utc(2000, 2, 29, 23, 59, 0),
                           utc(2037, 12, 31, 12, 0, 0), utc(2012, 6, 30, 0, 1, 0)};
  for (const char* z : zones) {
    ScopedZone zone(z);
    for (tm_time t : times) {
      for (unsigned flags : {0x201u, 0x101u, 0x202u, 0x221u}) {
        std::string text = tm_format(t, flags);
        EXPECT_EQ(tm_parse(text.c_str(), flags), t) << z << " " << text;
      }
      // The ISO layout carries seconds, so an odd 7 is added to show that they survive the round
      // trip.
      std::string iso = tm_format(t + 7, 0x04);
      EXPECT_EQ(tm_parse(iso.c_str(), 0x04), t + 7) << z << " " << iso;
    }
  }
}

TEST(DateTime, FormatNowShowsTheCurrentTime) {
  ScopedZone zone("UTC0");
  const tm_time before = tm_now();
  std::string text = tm_format_now(0x1040);
  const tm_time after = tm_now();
  // The clock may tick between the three calls, so the text may belong to the second before or the
  // second after.
  EXPECT_TRUE(text == tm_format(before, 0x1040) || text == tm_format(after, 0x1040)) << text;
  const uint64_t ms = tm_now_ms();
  EXPECT_LE(ms / 1000, static_cast<uint64_t>(std::time(nullptr)));
  // Two seconds of slack, because the millisecond clock and tm_now need not turn over at the same
  // instant.
  EXPECT_GE(ms / 1000 + 2, static_cast<uint64_t>(after));
}

TEST(DateTime, DurationText) {
  struct Case {
    long seconds;
    const char* expected;
  };
  // Each unit brings its own leading blank, and units that are zero are left out. Anything below
  // one second is shown as one second. Hours are the largest unit: 90061 = 25 * 3600 + 60 + 1.
  const Case cases[] = {
      {3601, " 1 hour 1 second"},   {0, " 1 second"},
      {1, " 1 second"},             {-5, " 1 second"},
      {59, " 59 seconds"},          {60, " 1 minute"},
      {3600, " 1 hour"},            {7322, " 2 hours 2 minutes 2 seconds"},
      {90061, " 25 hours 1 minute 1 second"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    fmt_duration(buffer, sizeof buffer, c.seconds);
    EXPECT_STREQ(buffer, c.expected) << c.seconds;
  }
  char small[6] = "xxxxx";
  fmt_duration(small, sizeof small, 3601);
  // Six bytes hold five characters and the terminator, so the text is cut and still ends properly.
  EXPECT_STREQ(small, " 1 ho");
  fmt_duration(nullptr, 10, 5);
  char untouched[2] = "x";
  // A size of 0 leaves no room even for a terminator, so the buffer must keep its old content.
  fmt_duration(untouched, 0, 5);
  EXPECT_STREQ(untouched, "x");
}

TEST(DateTime, StopwatchMeasuresElapsedMilliseconds) {
  long s = 0, ms = 0;
  tm_stopwatch_start(&s, &ms);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 1000);
  // The start is kept as seconds since local midnight, so it stays below 86400.
  EXPECT_LT(s, 86400);
  struct timespec pause = {0, 30 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  long elapsed = tm_stopwatch_ms(&s, &ms);
  // Runs across local midnight are negative by design; nothing to assert then.
  if (elapsed >= 0) {
    EXPECT_GE(elapsed, 30);
    EXPECT_LT(elapsed, 5000);
  }
  // The statics stand in for missing variables.
  tm_stopwatch_start(nullptr, nullptr);
  long fromStatics = tm_stopwatch_ms(nullptr, nullptr);
  if (fromStatics >= 0) {
    EXPECT_LT(fromStatics, 5000);
  }
  // A start late in the day, read before it passes, gives a negative difference.
  long lateSeconds = 86399, lateMs = 999;
  // 86399 s and 999 ms is the last millisecond of a day, so no reading can be later. At
  // 10:00:00.000 the difference is 36000000 - 86399999 = -50399999.
  EXPECT_LE(tm_stopwatch_ms(&lateSeconds, &lateMs), 0);
}
