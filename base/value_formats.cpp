/*
 * Converts between the program's numbers and their texts. FormatNumber renders a double through a
 * "#0.00"-style pattern by taking its decimal digits from std::to_chars and rounding them as text;
 * ValueText and the Fix5 pair add marker words and fixed widths on top. Reading goes the other
 * way: ParseNumber checks the grammar itself before calling std::from_chars, and ToInteger,
 * ToLong, LevelValue and IsNumeric build on it. The hex helpers read and write the digits of
 * 16-bit, 32-bit and single-precision values.
 */
#include "base/value_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// Marker words of -130..-136, -150..-157 and -170..-179.
constexpr std::array<const char*, 7> kFail130 = {"Fail(Air)", "Fail(Span)", "Fail(Sen.)", "Fail(Com.)",
                                                 "Fail(Ram)", "Fail(Rom)", "Fail(Ext.)"};
constexpr std::array<const char*, 8> kFail150 = {"Fail(ALK.)", "Fail(NIMH)", "Fail(FLOW)", "Fail(RAM)",
                                                 "Fail(ROM)",  "Fail(FRAM)", "Fail(FLA.)", "Fail(CLO.)"};
constexpr std::array<const char*, 10> kWords170 = {"CAL ON", "CAL OFF", "CLEAR",  "LEL",     "ppm",
                                                   "vol",    "ELE ON",  "ELE OFF", "CAT ON", "CAT OFF"};

// Returns -1 for a non-hex character, which both callers treat as rejecting the whole text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor -3 is odd, so the
// result is -2; other values go to the nearer whole number.
double roundHalfEven(double v) {
  const double fl = std::floor(v);
  const double diff = v - fl;
  if (diff > 0.5) return fl + 1.0;
  if (diff < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

// A value that is exactly a single and not whole most likely came from a
// single, so it is rounded from the 7 digits a single prints with; other
// values from 15 significant digits, as the classic conversions do.
int significantDigits(double value) {
  const float f = static_cast<float>(value);
  if (static_cast<double>(f) == value && std::trunc(value) != value) return 7;
  return 15;
}

// |value| as decimal digits and the position of the decimal point in them.
struct DecimalDigits {
  std::string digits;
  int point = 0;
};

// For example, 12.5 is exactly a single and not whole, so it gets 7 digits: to_chars writes
// "1.250000e+01", giving digits "1250000" and point 2.
DecimalDigits decimalDigits(double value) {
  std::array<char, 64> buf{};
  const int sig = significantDigits(value);
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::scientific,
                           sig - 1);
  DecimalDigits d;
  const char* p = buf.data();
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (isDigit(*p)) d.digits.push_back(*p);
  }
  int exp10 = 0;
  // The '+' of the exponent is skipped because from_chars rejects a leading plus.
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
  d.point = exp10 + 1;
  return d;
}

struct NumberPattern {
  int minIntegerDigits = 0;
  int decimals = 0;
};

// Zeros before the dot set the minimum integer digits, and each '0' or '#' after it sets one
// decimal. "#0.00" gives 1 and 2, "000" gives 3 and 0; other characters are ignored.
NumberPattern parsePattern(std::string_view pattern) {
  NumberPattern p;
  const auto dot = pattern.find('.');
  const std::string_view ip = pattern.substr(0, dot);
  p.minIntegerDigits = static_cast<int>(std::count(ip.begin(), ip.end(), '0'));
  if (dot != std::string_view::npos) {
    const std::string_view fp = pattern.substr(dot + 1);
    p.decimals = static_cast<int>(std::count_if(fp.begin(), fp.end(), [](char c) { return c == '0' || c == '#'; }));
  }
  return p;
}

std::string generalNumber(double value) {
  // -0.0 also compares equal here, so it prints "0" without a sign.
  if (value == 0.0) return "0";
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general,
                           significantDigits(value));
  return std::string(buf.data(), res.ptr);
}

}  // namespace

// Cuts or pads with blanks to exactly n characters: "ab" with n 4 gives "ab  ".
std::string FixedText(std::string_view text, std::size_t n) {
  std::string out(text.substr(0, std::min(n, text.size())));
  out.resize(n, ' ');
  return out;
}

// Trace 2.345 with "#0.00": 15 digits "234500000000000", point 1, keep 3, r "234". The next digit
// is '5', so r rounds to "235", giving integer "2" and "2.35". An empty pattern, infinity or NaN
// uses the general format.
std::string FormatNumber(double value, std::string_view pattern) {
  if (!std::isfinite(value)) return generalNumber(value);
  if (pattern.empty()) return generalNumber(value);
  const NumberPattern pat = parsePattern(pattern);
  const DecimalDigits d = decimalDigits(value);

  // Digits of round(|value| * 10^decimals), half away from zero.
  const int keep = d.point + pat.decimals;
  // keep is how many leading digits survive. If it is negative, the value lies below the last kept
  // place and r stays empty, so 0.0004 with "#0.00" gives "0.00".
  std::string r;
  if (keep >= 0) {
    const int n = static_cast<int>(d.digits.size());
    r = d.digits.substr(0, static_cast<std::size_t>(std::min(keep, n)));
    if (keep > n) r.append(static_cast<std::size_t>(keep - n), '0');
    if (keep < n && d.digits[static_cast<std::size_t>(keep)] >= '5') {
      int i = static_cast<int>(r.size()) - 1;
      // Carry: 9.996 with "#0.00" keeps "999" and the next digit '6' turns it into "000". The
      // carry runs off the front, so a '1' is inserted, giving "10.00".
      for (; i >= 0 && r[static_cast<std::size_t>(i)] == '9'; --i) r[static_cast<std::size_t>(i)] = '0';
      if (i >= 0) {
        ++r[static_cast<std::size_t>(i)];
      } else {
        // With keep 0 the carry creates the only digit: 0.005 with "#0.00" gives r "1", padded to
        // "01", so the result is "0.01".
        r.insert(r.begin(), '1');
      }
    }
  }
  const auto nz = r.find_first_not_of('0');
  r = (nz == std::string::npos) ? std::string() : r.substr(nz);
  // Leading zeros are stripped, then r is padded to one digit per decimal. The integer part may
  // end up empty and is filled only up to minIntegerDigits, so 0.5 with "#.00" gives ".50".
  if (static_cast<int>(r.size()) < pat.decimals) r.insert(0, static_cast<std::size_t>(pat.decimals) - r.size(), '0');

  std::string integer = r.substr(0, r.size() - static_cast<std::size_t>(pat.decimals));
  if (static_cast<int>(integer.size()) < pat.minIntegerDigits)
    integer.insert(0, static_cast<std::size_t>(pat.minIntegerDigits) - integer.size(), '0');

  std::string out;
  out.reserve(integer.size() + static_cast<std::size_t>(pat.decimals) + 2);
  // The classic formatter keeps the sign of a negative value that rounds to zero.
  if (value < 0) out.push_back('-');
  out += integer;
  if (pat.decimals > 0) {
    out.push_back('.');
    out.append(r, r.size() - static_cast<std::size_t>(pat.decimals), std::string::npos);
  }
  return out;
}

// Returns a word only for whole values in -180..65535 that name a marker. NaN fails the negated
// range test and returns nullopt, as do fractions. The positive codes 65535, 65287 and 56797 share
// the words of -101, -118 and -121.
std::optional<std::string> MarkerText(float value) {
  if (!(value >= -180.0f && value <= 65535.0f) || std::trunc(value) != value) return std::nullopt;
  const int v = static_cast<int>(value);
  switch (v) {
    case -101:
    case 65535: return "-----";
    case -102: return "NORMAL";
    case -103: return "WARNING";
    case -104: return "ALARM";
    case -105: return "STEL";
    case -106: return "TWA";
    case -107: return "OVER";
    case -118:
    case 65287: return "?????";
    case -121:
    case 56797: return "*****";
    case -180: return "AIR";
    default: break;
  }
  // The index is the distance below the top of the range: -132 gives kFail130[2], "Fail(Sen.)".
  if (v <= -130 && v >= -136) return kFail130[static_cast<std::size_t>(-130 - v)];
  if (v <= -150 && v >= -157) return kFail150[static_cast<std::size_t>(-150 - v)];
  if (v <= -170 && v >= -179) return kWords170[static_cast<std::size_t>(-170 - v)];
  return std::nullopt;
}

std::string ValueText(float value, int decimals) {
  if (auto marker = MarkerText(value)) return *std::move(marker);
  // Decimals outside 0..3 print as a whole number.
  return FormatNumber(value, (decimals >= 0 && decimals <= 3) ? DecimalPattern(decimals) : "#0");
}

// Numeric text is returned as a single, and a number beyond the single range throws
// ConversionError. Otherwise the first three letters after trimming are matched in any case, so "
// warning" gives -103; anything else gives kNoValue.
float LevelValue(std::string_view text) {
  if (auto v = ParseNumber(text)) {
    if (auto f = SingleFromDouble(*v)) return *f;
    throw ConversionError("value out of the single range: " + std::string(text));
  }
  const std::string head = ToUpperAscii(Trim(text).substr(0, 3));
  if (head == "OVE") return -107.0f;
  if (head == "WAR") return -103.0f;
  // "ALARM", the display word of -104, reads back as -104 too.
  if (head == "ALR" || head == "ALA") return -104.0f;
  if (head == "STE") return -105.0f;
  if (head == "TWA") return -106.0f;
  if (head == "NOR") return -102.0f;
  return kNoValue;
}

std::string Fix5Text(float value, int decimals) {
  if (value < 0) return "*****";
  const std::string text =
      "    " + FormatNumber(value, (decimals >= 1 && decimals <= 3) ? DecimalPattern(decimals) : "#0");
  return text.substr(text.size() - 5);
}

bool Fix5Fits(float value, int decimals) {
  // Negative values fit because Fix5Text prints them as "*****"; infinities and NaN do not fit.
  if (value < 0) return true;
  if (!std::isfinite(value)) return false;
  return FormatNumber(value, (decimals >= 1 && decimals <= 3) ? DecimalPattern(decimals) : "#0").size() <= 5;
}

// DecimalPattern(2) gives "#0.00". Outside 0..9 the result is empty, which FormatNumber treats as
// the general format.
std::string DecimalPattern(int decimals) {
  if (decimals < 0 || decimals > 9) return {};
  std::string p = "#0";
  if (decimals > 0) {
    p.push_back('.');
    p.append(static_cast<std::size_t>(decimals), '0');
  }
  return p;
}

// Counts every character after the first dot, not only digits: "1.50" gives 2 and "1.5e3" gives 3.
int16_t DecimalPlaces(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  const auto n = text.size() - dot - 1;
  return static_cast<int16_t>(std::min<std::size_t>(n, std::numeric_limits<int16_t>::max()));
}

// A NaN or negative value, or a zero step, gives 0. Otherwise the quotient is rounded half to
// even: 7 with step 2 gives 3.5, then 4, then 8, and 5 with step 2 gives 4. A quotient outside the
// int16 range throws.
float SnapToStep(float value, float step) {
  if (!(value >= 0.0f) || step == 0.0f) return 0.0f;
  const float ratio = value / step;
  const double n = roundHalfEven(ratio);
  if (!(n >= -32768.0 && n <= 32767.0)) throw ConversionError("SnapToStep: overflow");
  return static_cast<float>(static_cast<int16_t>(n)) * step;
}

// Seconds not listed, including 300, give 5, the index between 180 and 600.
int16_t IntervalIndex(int seconds) {
  switch (seconds) {
    case 10: return 0;
    case 20: return 1;
    case 30: return 2;
    case 60: return 3;
    case 180: return 4;
    case 600: return 6;
    default: return 5;
  }
}

// The first digit is the most significant, and the bits are taken unchanged: "3F800000" gives
// 1.0f.
float HexToSingle(std::string_view hex8) {
  if (hex8.size() != 8) throw ConversionError("HexToSingle: not eight hex digits");
  uint32_t bits = 0;
  for (char c : hex8) {
    const int h = hexDigit(c);
    if (h < 0) throw ConversionError("HexToSingle: not hexadecimal");
    bits = (bits << 4) | static_cast<uint32_t>(h);
  }
  return std::bit_cast<float>(bits);
}

// Blank text becomes 16 dashes for kinds 0 and 1, 20 dashes for kinds 2 and 3, and empty text for
// any other kind.
std::string DashIfBlank(std::string_view text, int kind) {
  std::string t = Trim(text);
  if (!t.empty()) return t;
  if (kind == 0 || kind == 1) return std::string(16, '-');
  if (kind == 2 || kind == 3) return std::string(20, '-');
  return {};
}

// Leading and trailing blanks are trimmed, and up to eight hex digits are read. Four or fewer
// digits are sign-extended from 16 bits, so "FFFF" gives -1 while "0FFFF" gives 65535.
std::optional<int32_t> HexValue(std::string_view token) {
  const auto first = token.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  token = token.substr(first, token.find_last_not_of(' ') - first + 1);
  if (token.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : token) {
    const int h = hexDigit(c);
    if (h < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  if (token.size() <= 4) return static_cast<int16_t>(static_cast<uint16_t>(v));
  return static_cast<int32_t>(v);
}

// NaN, infinities and magnitudes at or past kLimit give nullopt. A finite value just beyond the
// largest single is clamped to plus or minus that value instead of becoming infinite.
std::optional<float> SingleFromDouble(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Up to half a unit in the last place above the largest single rounds down to it.
  constexpr double kLimit = kMax + 0x1p103;
  if (std::isnan(v)) return std::nullopt;
  if (std::fabs(v) <= kMax) return static_cast<float>(v);
  if (std::fabs(v) < kLimit) return static_cast<float>(v < 0 ? -kMax : kMax);
  return std::nullopt;
}

std::optional<double> ParseNumber(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view s = text.substr(first, text.find_last_not_of(' ') - first + 1);

  // "&H" takes hex with no blank after the prefix, so "&HFFFF" gives -1 by the 16-bit rule. A bare
  // "&H" is too short for this branch and fails the decimal check.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    if (auto h = HexValue(s.substr(2)); h && s[2] != ' ') return static_cast<double>(*h);
    return std::nullopt;
  }

  bool negative = false;
  // The sign is stripped here because from_chars rejects '+'. It is applied at the end, so "-0"
  // gives -0.0.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Validate: digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0;
  std::size_t mantissaDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
  const std::size_t intDigits = mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return std::nullopt;
  bool negativeExponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double v = 0.0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Out of range counts as underflow when the exponent is negative or the integer digits are all
  // zero. So "1e-400" gives 0 while "1e400" gives nullopt.
  if (res.ec == std::errc::result_out_of_range) {
    const bool underflow = negativeExponent || s.substr(0, intDigits).find_first_not_of('0') == std::string_view::npos;
    if (!underflow) return std::nullopt;
    v = 0.0;
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

// Rounds half to even before the range test: "2.5" gives 2, and "32767.5" rounds to 32768 and is
// refused.
std::optional<int16_t> ToInteger(std::string_view text) {
  const auto v = ParseNumber(text);
  if (!v) return std::nullopt;
  const double r = roundHalfEven(*v);
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(r);
}

// The same as ToInteger over the 32-bit range.
std::optional<int32_t> ToLong(std::string_view text) {
  const auto v = ParseNumber(text);
  if (!v) return std::nullopt;
  const double r = roundHalfEven(*v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return static_cast<int32_t>(r);
}

// Writes the low 16 bits as four uppercase digits: -1 gives "FFFF" and 0x12345 gives "2345".
std::string Hex4(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  std::string out(4, '0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(3 - i)] = kHexUpper[(v >> (4 * i)) & 0xF];
  return out;
}

// Writes the digits without leading zeros over all 32 bits: 255 gives "FF" and -1 gives
// "FFFFFFFF".
std::string HexText(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  if (v == 0) return "0";
  char buf[8];
  int n = 0;
  while (v != 0) {
    buf[7 - n++] = kHexUpper[v & 0xF];
    v >>= 4;
  }
  return std::string(buf + 8 - n, static_cast<std::size_t>(n));
}

}  // namespace kv
