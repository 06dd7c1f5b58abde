#pragma once
// A date and time of day held as days since 1899-12-30 with the time as the
// fraction, the representation the record, the file formats and the date
// arithmetic (clock offsets, elapsed times) share. For negative values the
// integer part counts days back and the fraction is still the time of day
// (-1.25 is 1899-12-29 06:00), so only display uses that rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

class KvDate {
 public:
  constexpr KvDate() = default;
  constexpr explicit KvDate(double serial) : serial_(serial) {}

  // nullopt when the parts do not form a real date and time (31 February,
  // hour 24, year outside 100..9999, ...).
  static std::optional<KvDate> fromParts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
  static KvDate fromPartsOrThrow(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
  // Current local time (seconds resolution).
  static KvDate now();

  constexpr double serial() const { return serial_; }
  DateParts parts() const;  // rounded to the nearest second
  bool hasTime() const;     // a time of day other than 00:00:00
  bool hasDate() const;     // a day other than the zero day 1899-12-30

  // Plain arithmetic on the stored value, as the program uses it:
  // Now - SysDate gives an offset; Now - offset gives the instrument's clock.
  friend constexpr KvDate operator-(KvDate a, KvDate b) { return KvDate(a.serial_ - b.serial_); }
  friend constexpr KvDate operator+(KvDate a, KvDate b) { return KvDate(a.serial_ + b.serial_); }
  friend constexpr bool operator==(KvDate a, KvDate b) { return a.serial_ == b.serial_; }

 private:
  double serial_ = 0.0;
};

// Formats with the patterns the program uses:
//   "hh:nn:ss", "YYMMDDhhnnss" (two-digit year), "yyyy/mm/dd hh:nn:ss",
//   "yyyy/mm/dd". Letters: yyyy/YYYY year, yy/YY two-digit year, mm/MM month
//   (always, also after hh), dd/DD day, hh/HH hour, nn minute, ss second;
//   a single letter gives the number without a leading zero.
std::string FormatDate(KvDate d, std::string_view pattern);
// The general date format: "yyyy/mm/dd hh:nn:ss"; the date alone when the time
// is midnight, the time alone when the day is the zero day.
std::string GeneralDate(KvDate d);
// Hours, minutes and seconds of an elapsed span: "hh:nn:ss" (hours may pass 23).
std::string ElapsedText(KvDate span);

}  // namespace kv
