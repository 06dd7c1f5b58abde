/*
 * Converts between calendar parts and a serial date: a double counting days from the zero day
 * 1899-12-30, with the time of day as its fraction. daysFromCivil and civilFromDays map dates to
 * day numbers from 1970 and back, and kEpoch shifts those numbers to the zero day. splitSerial
 * takes a serial apart for parts, hasTime and hasDate, and FormatDate, GeneralDate and ElapsedText
 * turn the result into text.
 */
#include "base/kv_date.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kv {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day falls at their end; era counts 400-year
  // cycles of 146097 days, rounding down for negative years.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from the March-based start of year 0, so that
  // date gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// Equals -25569, so 1970-01-01 is serial day 25569.
constexpr long long kEpoch = daysFromCivil(1899, 12, 30);

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Calendar day number from the zero day and seconds of the day, rounded to
// the nearest second.
void splitSerial(double serial, long long& day, long long& seconds) {
  const double whole = std::trunc(serial);
  // The fraction's size gives the time even before the zero day; 1.9999999 rounds to 86400 seconds
  // and carries into day 2 at 00:00:00.
  seconds = std::llround(std::fabs(serial - whole) * 86400.0);
  day = static_cast<long long>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
}

void appendNumber(std::string& out, long long v, int width) {
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  const std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<KvDate> KvDate::fromParts(int y, int mo, int d, int h, int mi, int s) {
  // Years 100 to 9999 and a real day of the month only: 29 February passes only in a leap year,
  // and second 60 is refused.
  if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return std::nullopt;
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
  const auto day = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpoch);
  // For example 1899-12-29 12:00 is day -1 and time 0.5, giving -1.5, which splitSerial reads back
  // as day -1 and 43200 seconds.
  const double time = (h * 3600 + mi * 60 + s) / 86400.0;
  // Before the zero day the fraction still counts forward within the day.
  return KvDate(day < 0 ? day - time : day + time);
}

KvDate KvDate::fromPartsOrThrow(int y, int mo, int d, int h, int mi, int s) {
  if (auto date = fromParts(y, mo, d, h, mi, s)) return *date;
  throw std::invalid_argument("KvDate: not a valid date and time");
}

KvDate KvDate::now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_sec can be 60 at a leap second, which fromParts refuses, so it is held at 59.
  return fromPartsOrThrow(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59));
}

DateParts KvDate::parts() const {
  long long day = 0;
  long long seconds = 0;
  splitSerial(serial_, day, seconds);
  DateParts p;
  civilFromDays(day + kEpoch, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

bool KvDate::hasTime() const {
  long long day = 0;
  long long seconds = 0;
  splitSerial(serial_, day, seconds);
  return seconds != 0;
}

bool KvDate::hasDate() const {
  long long day = 0;
  long long seconds = 0;
  splitSerial(serial_, day, seconds);
  // Day 0 is the zero day itself, so any serial strictly between -1 and 1 counts as a bare time of
  // day.
  return day != 0;
}

std::string FormatDate(KvDate d, std::string_view pattern) {
  const DateParts p = d.parts();
  std::string out;
  out.reserve(pattern.size() + 4);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = lower(pattern[i]);
    std::size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == c) ++run;
    std::size_t used = run;
    switch (c) {
      case 'y':
        // Four or more y use four letters, two or three use two; the rest of the run is read
        // again, so "yyy" gives the two-digit year and then the day of the year.
        if (run >= 4) {
          appendNumber(out, p.year, 4);
          used = 4;
        } else if (run >= 2) {
          appendNumber(out, p.year % 100, 2);
          used = 2;
        } else {
          const auto yday = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
                            daysFromCivil(p.year, 1, 1) + 1;
          appendNumber(out, yday, 1);
        }
        break;
      case 'm':  // always the month; minutes are "nn"
      case 'd':
      case 'h':
      case 'n':
      case 's': {
        const int v = c == 'm' ? p.month : c == 'd' ? p.day : c == 'h' ? p.hour : c == 'n' ? p.minute : p.second;
        // Two letters give a zero-padded number and one an unpadded one; longer runs go two at a
        // time, so "mmm" is the padded month, then the month again.
        used = run >= 2 ? 2 : 1;
        appendNumber(out, v, static_cast<int>(used));
        break;
      }
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    i += used;
  }
  return out;
}

std::string GeneralDate(KvDate d) {
  if (!d.hasDate()) return FormatDate(d, "hh:nn:ss");
  if (!d.hasTime()) return FormatDate(d, "yyyy/mm/dd");
  return FormatDate(d, "yyyy/mm/dd hh:nn:ss");
}

std::string ElapsedText(KvDate span) {
  // Hours are not wrapped at 24, so 1.5 days gives 36:00:00; a negative span that rounds to 0
  // seconds gets no minus sign.
  const long long total = std::llround(std::fabs(span.serial()) * 86400.0);
  std::string out;
  if (span.serial() < 0 && total != 0) out.push_back('-');
  appendNumber(out, total / 3600, 2);
  out.push_back(':');
  appendNumber(out, total / 60 % 60, 2);
  out.push_back(':');
  appendNumber(out, total % 60, 2);
  return out;
}

}  // namespace kv
