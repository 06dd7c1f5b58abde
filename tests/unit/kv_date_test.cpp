/*
 * Tests KvDate, which holds a date as a serial day count, together with the functions that format
 * it as text. Day 0 is 1899-12-30 and the fraction of a day is the time. In a negative serial, the
 * size of the fraction is still the time of day, so -1.25 is 06:00 on 1899-12-29. fromParts
 * returns nullopt for impossible input, fromPartsOrThrow throws, and parts() rounds to the nearest
 * second.
 */
#include "base/kv_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using kv::KvDate;

// Uses the throwing constructor so that a mistyped date in a test fails loudly instead of yielding
// an empty optional.
KvDate date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return KvDate::fromPartsOrThrow(y, mo, d, h, mi, s); }

// Compares one field at a time so a failure names the part that differs. The serial is streamed to
// identify the case.
void expectParts(KvDate d, const kv::DateParts& want) {
  const kv::DateParts p = d.parts();
  EXPECT_EQ(p.year, want.year) << d.serial();
  EXPECT_EQ(p.month, want.month) << d.serial();
  EXPECT_EQ(p.day, want.day) << d.serial();
  EXPECT_EQ(p.hour, want.hour) << d.serial();
  EXPECT_EQ(p.minute, want.minute) << d.serial();
  EXPECT_EQ(p.second, want.second) << d.serial();
}

// Each case is checked both ways: parts to serial, then serial back to parts. Example: 1899-12-31
// is 1 and 1900-01-01 is 2. Add 31 days of January and 28 of February, since 1900 is not a leap
// year, and 1900-03-01 comes to 61.
TEST(KvDate, SerialsFollowTheZeroDay) {
  const struct {
    kv::DateParts parts;
    double serial;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},     {{1899, 12, 31, 0, 0, 0}, 1.0},    {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{1900, 3, 1, 0, 0, 0}, 61.0},      {{2000, 1, 1, 0, 0, 0}, 36526.0},  {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},   {{1899, 12, 29, 0, 0, 0}, -1.0},   {{1899, 12, 30, 18, 0, 0}, 0.75},
      {{1800, 1, 1, 0, 0, 0}, -36522.0},  {{100, 1, 1, 0, 0, 0}, -657434.0}, {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    const auto& p = c.parts;
    const auto d = KvDate::fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
    ASSERT_TRUE(d.has_value()) << p.year << "-" << p.month << "-" << p.day;
    EXPECT_DOUBLE_EQ(d->serial(), c.serial) << p.year << "-" << p.month << "-" << p.day;
    expectParts(KvDate(c.serial), p);
  }
}

// Rejected inputs include out-of-range fields, days past the month's end, February 29 in 2023 and
// 1900, and years 99 and 10000. The leap days of 2024 and 2000 are accepted.
TEST(KvDate, FromPartsRejectsImpossibleDates) {
  const struct {
    int y, mo, d, h, mi, s;
  } bad[] = {
      {2023, 2, 29, 0, 0, 0}, {2023, 2, 31, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2023, 4, 31, 0, 0, 0},
      {2023, 13, 1, 0, 0, 0}, {2023, 0, 1, 0, 0, 0},  {2023, 1, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0},
      {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60}, {2023, 1, 1, -1, 0, 0}, {99, 1, 1, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(KvDate::fromParts(b.y, b.mo, b.d, b.h, b.mi, b.s), std::nullopt)
        << b.y << "-" << b.mo << "-" << b.d << " " << b.h << ":" << b.mi << ":" << b.s;
  }
  // The throwing form raises std::invalid_argument for the same impossible date.
  EXPECT_THROW(date(2023, 2, 29), std::invalid_argument);
  EXPECT_TRUE(KvDate::fromParts(2024, 2, 29).has_value());
  EXPECT_TRUE(KvDate::fromParts(2000, 2, 29, 23, 59, 59).has_value());
}

TEST(KvDate, PartsRoundToNearestSecond) {
  // One second as a fraction of a day, the unit the serial counts in.
  const double second = 1.0 / 86400.0;
  expectParts(KvDate(36526.0 + 0.4 * second), {2000, 1, 1, 0, 0, 0});
  expectParts(KvDate(36526.0 + 0.6 * second), {2000, 1, 1, 0, 0, 1});
  // Example: 36526 minus 0.3 seconds is 1999-12-31 23:59:59.7, and rounding lifts it to midnight.
  expectParts(KvDate(36526.0 - 0.3 * second), {2000, 1, 1, 0, 0, 0});  // carries into the next day
  // Example: this serial is 1899-12-29 23:59:59.7, and rounding carries it forward to 1899-12-30.
  expectParts(KvDate(-1.0 - 86399.7 * second), {1899, 12, 30, 0, 0, 0});
  // A date built from parts comes back unchanged at any time of day.
  for (int h : {0, 1, 11, 12, 23}) {
    for (int s : {0, 1, 29, 30, 59}) expectParts(date(2031, 7, 15, h, 59 - s, s), {2031, 7, 15, h, 59 - s, s});
  }
}

// In these cases hasDate reflects the whole-day part and hasTime the fraction. So 0.5 has a time
// but no date, and -1.0 has a date.
TEST(KvDate, HasTimeAndHasDate) {
  EXPECT_FALSE(KvDate(0).hasDate());
  EXPECT_FALSE(KvDate(0).hasTime());
  EXPECT_TRUE(KvDate(0.5).hasTime());
  EXPECT_FALSE(KvDate(0.5).hasDate());
  EXPECT_TRUE(KvDate(-1.0).hasDate());
  EXPECT_FALSE(date(2024, 3, 5).hasTime());
  EXPECT_TRUE(date(2024, 3, 5, 0, 0, 1).hasTime());
}

// Pattern letters work in either case. yyyy is a four-digit year and YY is two digits. Month is m,
// day d, hour h, minute n and second s.
TEST(KvDate, FormatDatePatterns) {
  const KvDate d = date(2024, 3, 5, 7, 8, 9);
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"hh:nn:ss", "07:08:09"},
      {"YYMMDDhhnnss", "240305070809"},
      {"yyyy/mm/dd hh:nn:ss", "2024/03/05 07:08:09"},
      {"yyyy/mm/dd", "2024/03/05"},
      {"YYYY-MM-DD", "2024-03-05"},
      {"hh:mm", "07:03"},  // mm is the month here too
      {"HH NN SS", "07 08 09"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::FormatDate(d, c.pattern), c.text) << c.pattern;
  // The two-digit year keeps its leading zero, so 2009 gives 09.
  EXPECT_EQ(kv::FormatDate(date(2009, 12, 31, 23, 59, 59), "YYMMDDhhnnss"), "091231235959");
}

// GeneralDate leaves out the time at midnight and leaves out the date on day 0. So serial 0 prints
// as a bare 00:00:00.
TEST(KvDate, GeneralDate) {
  EXPECT_EQ(kv::GeneralDate(date(2024, 3, 5, 7, 8, 9)), "2024/03/05 07:08:09");
  EXPECT_EQ(kv::GeneralDate(date(2024, 3, 5)), "2024/03/05");
  EXPECT_EQ(kv::GeneralDate(KvDate(0.75)), "18:00:00");
  EXPECT_EQ(kv::GeneralDate(KvDate(0)), "00:00:00");
  EXPECT_EQ(kv::GeneralDate(KvDate(-1.25)), "1899/12/29 06:00:00");
}

// Hours run on past 24. For example, 1 day 12 hours 1 second gives 36:00:01, and serial 100 gives
// 2400 hours.
TEST(KvDate, ElapsedText) {
  EXPECT_EQ(kv::ElapsedText(date(2024, 3, 5, 10, 1, 15) - date(2024, 3, 5, 10, 0, 0)), "00:01:15");
  EXPECT_EQ(kv::ElapsedText(date(2024, 3, 6, 12, 0, 1) - date(2024, 3, 5)), "36:00:01");
  EXPECT_EQ(kv::ElapsedText(KvDate(0)), "00:00:00");
  EXPECT_EQ(kv::ElapsedText(KvDate(100.0)), "2400:00:00");
}

// The difference of two dates is itself a KvDate, here 30 seconds, and it can shift either clock
// onto the other.
TEST(KvDate, ArithmeticForClockOffsets) {
  const KvDate pc = date(2024, 3, 5, 12, 0, 0);
  const KvDate monitor = date(2024, 3, 5, 11, 59, 30);
  const KvDate offset = pc - monitor;
  EXPECT_EQ(kv::GeneralDate(pc - offset), "2024/03/05 11:59:30");
  EXPECT_EQ(kv::GeneralDate(monitor + offset), "2024/03/05 12:00:00");
}

// Rebuilding now() from its own parts must give an equal value, so now() carries no fraction of a
// second.
TEST(KvDate, NowIsWholeSecondsLocalTime) {
  const KvDate n = KvDate::now();
  const kv::DateParts p = n.parts();
  EXPECT_GE(p.year, 2024);
  EXPECT_EQ(date(p.year, p.month, p.day, p.hour, p.minute, p.second), n);
}

}  // namespace
