/*
 * Tests the number and text helpers: marker codes that print as words, pattern-based decimal
 * formatting, the five-character fixed field, and parsing of decimal, exponent and "&H" hex text
 * into floats and 16- and 32-bit integers. The tables pin the rounding rules: half away from zero
 * for printed decimals, and half to even for ToInteger, ToLong and SnapToStep. They also pin the
 * cases that yield nullopt or throw ConversionError.
 */
#include "base/value_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using kv::ConversionError;

// One marker code and the text it must print as.
struct MarkerCase {
  float value;
  const char* text;
};

// Both ValueText and MarkerText must give the same word for each code. The decimals argument (2)
// is ignored for markers.
TEST(ValueFormats, ValueTextOfEveryMarker) {
  const MarkerCase cases[] = {
      {-101, "-----"},       {65535, "-----"},       {-102, "NORMAL"},     {-103, "WARNING"},    {-104, "ALARM"},
      {-105, "STEL"},        {-106, "TWA"},          {-107, "OVER"},       {-118, "?????"},      {65287, "?????"},
      {-121, "*****"},       {56797, "*****"},       {-130, "Fail(Air)"},  {-131, "Fail(Span)"}, {-132, "Fail(Sen.)"},
      {-133, "Fail(Com.)"},  {-134, "Fail(Ram)"},    {-135, "Fail(Rom)"},  {-136, "Fail(Ext.)"}, {-150, "Fail(ALK.)"},
      {-151, "Fail(NIMH)"},  {-152, "Fail(FLOW)"},   {-153, "Fail(RAM)"},  {-154, "Fail(ROM)"},  {-155, "Fail(FRAM)"},
      {-156, "Fail(FLA.)"},  {-157, "Fail(CLO.)"},   {-170, "CAL ON"},     {-171, "CAL OFF"},    {-172, "CLEAR"},
      {-173, "LEL"},         {-174, "ppm"},          {-175, "vol"},        {-176, "ELE ON"},     {-177, "ELE OFF"},
      {-178, "CAT ON"},      {-179, "CAT OFF"},      {-180, "AIR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::ValueText(c.value, 2), c.text) << c.value;
    EXPECT_EQ(kv::MarkerText(c.value), std::optional<std::string>(c.text)) << c.value;
  }
  // kNoValue prints as dashes even with zero decimals.
  EXPECT_EQ(kv::ValueText(kv::kNoValue, 0), "-----");
}

struct ValueCase {
  float value;
  int decimals;
  const char* text;
};

TEST(ValueFormats, ValueTextOfNumbers) {
  // A value that is a marker code prints as the word, whatever the decimals. Any other value
  // prints as a number with that many decimals.
  const ValueCase cases[] = {
      {-104.0f, 1, "ALARM"},
      {2.5f, 1, "2.5"},
      {100.0f, 2, "100.00"},
      {7.25f, 5, "7"},   // counts above 3 use "#0"
      {7.5f, -1, "8"},   // half away from zero
      {0.0f, 3, "0.000"},
      {0.35f, 1, "0.4"},  // rounded as the single prints (0.35), not its binary value
      {1.005f, 2, "1.01"},
      {-108.0f, 0, "-108"},  // gaps in the marker ranges are plain numbers
      {-137.0f, 0, "-137"},
      {-181.0f, 0, "-181"},
      {-101.5f, 1, "-101.5"},
      {65534.0f, 0, "65534"},
  };
  // Counts above 3 and negative counts both print with no decimals: 7.25 gives "7", and 7.5 with
  // -1 gives "8".
  for (const auto& c : cases) EXPECT_EQ(kv::ValueText(c.value, c.decimals), c.text) << c.value << "/" << c.decimals;
  // MarkerText is empty for a number that falls between the marker ranges or is not a whole
  // number.
  EXPECT_EQ(kv::MarkerText(-108.0f), std::nullopt);
  EXPECT_EQ(kv::MarkerText(-101.5f), std::nullopt);
}

struct FormatCase {
  double value;
  const char* pattern;
  const char* text;
};

// Rounding is half away from zero on the decimal digits as written. 2.675 gives 2.68, even though
// its binary double is slightly below 2.675. "#" drops a leading zero (".3"), each "0" forces a
// digit ("003"), and a negative value that rounds to zero keeps its sign ("-0.0").
TEST(ValueFormats, FormatNumberPatterns) {
  const FormatCase cases[] = {
      {2.5, "0", "3"},          {3.5, "0", "4"},           {-2.5, "#0", "-3"},        {0.4, "#0", "0"},
      {1234567.0, "#0", "1234567"}, {5.0, "#0.000", "5.000"}, {99.96, "#0.0", "100.0"}, {9.995, "#0.00", "10.00"},
      {2.675, "#0.00", "2.68"},  {0.005, "#0.00", "0.01"},   {0.0049, "#0.00", "0.00"}, {0.001, "#0.0", "0.0"},
      {0.123456789, "0.00000000", "0.12345679"},            {1e20, "#0", "100000000000000000000"},
      {0.25, "#.0", ".3"},       {12.0, "00", "12"},         {3.0, "000", "003"},      {-0.04, "#0.0", "-0.0"},
      {1e-300, "#0.00", "0.00"}, {123.456, "#0.000000000", "123.456000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::FormatNumber(c.value, c.pattern), c.text) << c.value << " " << c.pattern;
}

// The output is always five characters. Shorter text is padded on the left, and longer text keeps
// its last five characters: 100.00 becomes "00.00" and 12.345 becomes "2.345". Any negative value,
// a marker code included, becomes "*****".
TEST(ValueFormats, Fix5Text) {
  const ValueCase cases[] = {
      {2.5f, 1, "  2.5"}, {-1.0f, 1, "*****"}, {-101.0f, 0, "*****"}, {7.0f, 0, "    7"},  {100.0f, 2, "00.00"},
      {12.345f, 3, "2.345"}, {7.25f, 5, "    7"}, {0.0f, 2, " 0.00"}, {50.0f, 1, " 50.0"}, {0.05f, 1, "  0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::Fix5Text(c.value, c.decimals), c.text) << c.value << "/" << c.decimals;
}

// Trims spaces and matches level words regardless of case. "ALR" is also accepted for ALARM. Empty
// text and an unknown word such as "WA" map to -101, and plain numbers are parsed.
TEST(ValueFormats, LevelValue) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"WARNING", -103}, {" 12.5 ", 12.5f}, {"-----", -101}, {"*****", -101}, {"over", -107}, {"  STEL", -105},
      {"TWA", -106},     {"NORMAL", -102},  {"ALR", -104},   {"ALARM", -104}, {"", -101},     {"-3", -3},
      {"1e2", 100},      {"WA", -101},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(kv::LevelValue(c.text), c.value) << c.text;
  // 1e39 is beyond the float range, so it throws instead of returning infinity.
  EXPECT_THROW(kv::LevelValue("1e39"), kv::ConversionError);
}

// 3.4028235e38 rounds to the largest float. 3.40282357e38 lies just past the point where rounding
// would still reach it, so it is refused, as are larger values and infinity.
TEST(ValueFormats, SingleFromDoubleRoundsIntoTheRangeOrRefuses) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const struct {
    double value;
    std::optional<float> single;
  } cases[] = {
      {0.1, 0.1f},          {3.4028235e38, kMax}, {-3.4028235e38, -kMax},
      {3.40282357e38, std::nullopt}, {1e39, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::SingleFromDouble(c.value), c.single) << c.value;
}

TEST(ValueFormats, DecimalPatternAndPlaces) {
  // Zero to nine decimals give "#0" followed by that many zeros. Any other count gives an empty
  // pattern.
  EXPECT_EQ(kv::DecimalPattern(0), "#0");
  EXPECT_EQ(kv::DecimalPattern(1), "#0.0");
  EXPECT_EQ(kv::DecimalPattern(3), "#0.000");
  EXPECT_EQ(kv::DecimalPattern(9), "#0.000000000");
  EXPECT_EQ(kv::DecimalPattern(10), "");
  EXPECT_EQ(kv::DecimalPattern(-1), "");

  // DecimalPlaces counts every character after the first point, spaces included: " 0.5 " gives 2
  // and "1.2.3" gives 3.
  EXPECT_EQ(kv::DecimalPlaces(" 0.50"), 2);
  EXPECT_EQ(kv::DecimalPlaces("100"), 0);
  EXPECT_EQ(kv::DecimalPlaces("5."), 0);
  EXPECT_EQ(kv::DecimalPlaces("1.2.3"), 3);
  EXPECT_EQ(kv::DecimalPlaces(" 0.5 "), 2);
}

// Snaps to the nearest multiple of the step, with ties to even: 0.25 / 0.5 = 0.5 rounds to 0, and
// 0.75 / 0.5 = 1.5 rounds to 2, giving 1.0. A negative result becomes 0, a zero step gives 0, and
// a negative step returns the value unchanged.
TEST(ValueFormats, SnapToStep) {
  const struct {
    float value, step, result;
  } cases[] = {
      {0.74f, 0.5f, 0.5f}, {0.75f, 0.5f, 1.0f}, {0.25f, 0.5f, 0.0f},   {10.3f, 0.5f, 10.5f}, {10.25f, 0.5f, 10.0f},
      {-1.0f, 0.5f, 0.0f}, {5.0f, 0.0f, 0.0f},  {0.3f, 0.1f, 0.3f},    {32767.0f, 1.0f, 32767.0f},
      {2.0f, -1.0f, 2.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(kv::SnapToStep(c.value, c.step), c.result) << c.value << "/" << c.step;
  // Results above 32767 throw. 32767.5 ties to the even 32768, so it throws too.
  EXPECT_THROW(kv::SnapToStep(40000.0f, 1.0f), ConversionError);
  EXPECT_THROW(kv::SnapToStep(32767.5f, 1.0f), ConversionError);
}

// The seconds and index arrays are read pairwise. Any value not in the list, 45, 0 and -10
// included, maps to index 5, the same as 300.
TEST(ValueFormats, IntervalIndex) {
  const int seconds[] = {10, 20, 30, 60, 180, 600, 300, 45, 0, -10};
  const int16_t index[] = {0, 1, 2, 3, 4, 6, 5, 5, 5, 5};
  for (std::size_t i = 0; i < std::size(seconds); ++i) EXPECT_EQ(kv::IntervalIndex(seconds[i]), index[i]) << seconds[i];
}

// Needs exactly eight hex digits of either case, read as the bit pattern of a float. Any other
// length, a non-hex digit or a space throws.
TEST(ValueFormats, HexToSingle) {
  EXPECT_FLOAT_EQ(kv::HexToSingle("40490FDB"), 3.1415927f);
  EXPECT_EQ(kv::HexToSingle("3F800000"), 1.0f);
  EXPECT_EQ(kv::HexToSingle("bf800000"), -1.0f);
  EXPECT_EQ(kv::HexToSingle("00000000"), 0.0f);
  for (const char* bad : {"", "4049", "40490FDB0", "4049GFDB", " 40490FD"})
    EXPECT_THROW(kv::HexToSingle(bad), ConversionError) << bad;
}

// Returns the text trimmed. If nothing is left, kinds 0 and 1 give 16 dashes, kinds 2 and 3 give
// 20 dashes, and kind 4 gives an empty string.
TEST(ValueFormats, DashIfBlank) {
  EXPECT_EQ(kv::DashIfBlank("  AB C  ", 0), "AB C");
  EXPECT_EQ(kv::DashIfBlank("   ", 0), std::string(16, '-'));
  EXPECT_EQ(kv::DashIfBlank("", 1), std::string(16, '-'));
  EXPECT_EQ(kv::DashIfBlank(" ", 2), std::string(20, '-'));
  EXPECT_EQ(kv::DashIfBlank("", 3), std::string(20, '-'));
  EXPECT_EQ(kv::DashIfBlank("", 4), "");
}

// Spaces around the text are allowed, but a tab is not. "&H" hex with four digits is signed
// 16-bit, so "&hffff" is -1. Underflow becomes 0, while overflow, inf and nan are refused. "0x"
// and comma-decimal forms are refused too.
TEST(ValueFormats, ParseNumber) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12.0},      {" -3.5 ", -3.5},  {"+2", 2.0},          {".5", 0.5},         {"5.", 5.0},
      {"1e3", 1000.0},   {"1.5E-2", 0.015}, {"&H1F", 31.0},       {"&hffff", -1.0},    {"1e-999", 0.0},
      {"", std::nullopt}, {"   ", std::nullopt}, {"abc", std::nullopt}, {"1e", std::nullopt}, {"e3", std::nullopt},
      {"1 2", std::nullopt}, {"--1", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"0x10", std::nullopt},
      {"1,5", std::nullopt}, {"12a", std::nullopt}, {"1e999", std::nullopt}, {"&H", std::nullopt},
      {"&HXY", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"\t5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = kv::ParseNumber(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    // IsNumeric must agree with ParseNumber on every case.
    EXPECT_EQ(kv::IsNumeric(c.text), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
  }
}

// Rounds ties to even before the range check: 2.5 gives 2, -2.5 gives -2, and -32768.5 gives
// -32768. 32767.5 rounds to 32768, which is outside int16, so the result is nullopt.
TEST(ValueFormats, ToIntegerAndToLong) {
  const struct {
    const char* text;
    std::optional<int16_t> value;
  } ints[] = {
      {"2.5", 2},     {"3.5", 4},        {"-2.5", -2},          {" 32767 ", 32767},          {"-32768", -32768},
      {"-32768.5", -32768}, {"32767.5", std::nullopt}, {"40000", std::nullopt}, {"x", std::nullopt}, {"&HFFFF", -1},
      {"", std::nullopt},
  };
  for (const auto& c : ints) EXPECT_EQ(kv::ToInteger(c.text), c.value) << c.text;

  // The same rules apply over the int32 range. Here "&H" with more than four digits gives the
  // plain value, and eight F digits give -1.
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } longs[] = {
      {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
      {"0.5", 0}, {"1.5", 2}, {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"nope", std::nullopt},
  };
  for (const auto& c : longs) EXPECT_EQ(kv::ToLong(c.text), c.value) << c.text;
}

// Up to four digits are read as signed 16-bit ("8000" gives -32768), and five to eight digits as
// 32-bit ("0000FFFF" gives 65535). Spaces around the digits are trimmed. Nine digits, a sign, or
// an inner space give nullopt.
TEST(ValueFormats, HexValue) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"FFFF", -1},        {"0010", 16},          {"8000", -32768},         {"7fff", 32767},
      {"10000", 65536},    {"0000FFFF", 65535},   {"FFFFFFFF", -1},         {" 1F ", 31},
      {"0", 0},            {"", std::nullopt},    {"  ", std::nullopt},     {"G1", std::nullopt},
      {"123456789", std::nullopt}, {"1 2", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::HexValue(c.text), c.value) << c.text;
}

// Hex4 prints the low 16 bits as four uppercase digits, so 0x12345 gives "2345". HexText uses as
// few digits as needed, and negative values print as 32-bit.
TEST(ValueFormats, HexTexts) {
  EXPECT_EQ(kv::Hex4(0), "0000");
  EXPECT_EQ(kv::Hex4(16), "0010");
  EXPECT_EQ(kv::Hex4(-1), "FFFF");
  EXPECT_EQ(kv::Hex4(0x12345), "2345");
  EXPECT_EQ(kv::Hex4(43981), "ABCD");
  EXPECT_EQ(kv::HexText(0), "0");
  EXPECT_EQ(kv::HexText(255), "FF");
  EXPECT_EQ(kv::HexText(0x1000), "1000");
  EXPECT_EQ(kv::HexText(-1), "FFFFFFFF");
  // Hex4 followed by HexValue restores any 16-bit value, negative ones included.
  for (int32_t v : {0, 1, 255, 4096, 32767, -32768, -1}) EXPECT_EQ(kv::HexValue(kv::Hex4(v)), int16_t(v)) << v;
}

TEST(ValueFormats, TrimAndFixedText) {
  EXPECT_EQ(kv::Trim("  a b  "), "a b");
  EXPECT_EQ(kv::Trim("\ta\t"), "\ta\t");  // only spaces are blanks
  EXPECT_EQ(kv::Trim("   "), "");
  // FixedText pads with spaces on the right or cuts to exactly n characters.
  EXPECT_EQ(kv::FixedText("abc", 5), "abc  ");
  EXPECT_EQ(kv::FixedText("abcdef", 3), "abc");
  EXPECT_EQ(kv::FixedText("", 2), "  ");
}

}  // namespace

// Fix5Fits holds when the number prints in five characters without dropping a digit: 99.99 with
// two decimals is "99.99", but 100.00 needs six. Negative values count as fitting. Infinity and
// NaN never fit.
TEST(ValueFormats, Fix5FitsOnlyWhenNoDigitIsLost) {
  const struct {
    float value;
    int decimals;
    bool fits;
  } cases[] = {
      {99.99f, 2, true}, {100.0f, 2, false}, {999.9f, 1, true}, {1000.0f, 1, false},
      {99999.0f, 0, true}, {100000.0f, 0, false}, {-1.0f, 3, true}, {9.999f, 3, true}, {10.0f, 3, false},
      {std::numeric_limits<float>::infinity(), 0, false}, {std::numeric_limits<float>::quiet_NaN(), 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::Fix5Fits(c.value, c.decimals), c.fits) << c.value << "/" << c.decimals;
}
