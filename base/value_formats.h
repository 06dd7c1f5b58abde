#pragma once
// Conversions and display formats of gas values and numbers shared by the link,
// the record, the windows and the file formats. Conversion failures throw
// kv::ConversionError; callers that parse outside input catch it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text_helpers.h"

namespace kv {

struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Marker values: gas values below -100 are states, not measurements.
inline constexpr float kNoValue = -101.0f;

// Display text of a gas value: marker values give their words ("-----",
// "ALARM", "Fail(Air)", ...); other values are formatted with 0..3 decimals
// ("#0" for any other count).
std::string ValueText(float value, int decimals);
// Marker word for a value, or nullopt when it is not a marker value.
std::optional<std::string> MarkerText(float value);
// A value text back to a value: numbers as they are, status words by their
// first three letters, anything else -101.
float LevelValue(std::string_view text);
// The five-character gas value ("fix5"): right-aligned, "*****" when negative.
std::string Fix5Text(float value, int decimals);
// Whether Fix5Text keeps every digit of the value (100.00 does not fit).
bool Fix5Fits(float value, int decimals);
// "#0", "#0.0", ... up to nine decimals; empty for other counts.
std::string DecimalPattern(int decimals);
// Characters after the first "." (0 when none).
int16_t DecimalPlaces(std::string_view text);
// value / step rounded half to even, times step; 0 for negative value or zero step.
float SnapToStep(float value, float step);
// 10->0, 20->1, 30->2, 60->3, 180->4, 600->6, anything else 5.
int16_t IntervalIndex(int seconds);
// Eight hex digits, most significant byte first, read as an IEEE single.
float HexToSingle(std::string_view hex8);
// Trimmed text, or 16 hyphens (kind 0, 1) / 20 hyphens (kind 2, 3) when blank.
std::string DashIfBlank(std::string_view text, int kind);

// Formats with a pattern of the "#0", "#0.00", "0" family: at least one
// integer digit, exactly the pattern's decimals, rounded half away from zero.
// Rounding works on the decimal digits the value prints with: 15 significant
// digits, or 7 for a value that is exactly a single and not whole (so 0.35f
// with "#0.0" gives "0.4"). A negative value rounding to zero keeps its "-".
std::string FormatNumber(double value, std::string_view pattern);

// Number parsing with the tolerance of the original number conversions:
// surrounding blanks allowed, optional sign, digits with an optional decimal
// point and exponent. nullopt when the text is not a number.
std::optional<double> ParseNumber(std::string_view text);
bool IsNumeric(std::string_view text);
// The single nearest to v; nullopt when v rounds beyond the single range
// (a plain cast would be undefined there).
std::optional<float> SingleFromDouble(double v);
// Whole-number conversions with rounding half to even and range checks
// (-32768..32767 for Integer, 32-bit for Long); nullopt when out of range or
// not a number.
std::optional<int16_t> ToInteger(std::string_view text);
std::optional<int32_t> ToLong(std::string_view text);
// A hexadecimal token as the "&H" prefix reads it: 1 to 4 digits give a 16-bit
// signed value (FFFF is -1), 5 to 8 digits a 32-bit signed value; nullopt for
// an empty token, a non-hex character or more than 8 digits.
std::optional<int32_t> HexValue(std::string_view token);
// Four upper-case hex digits of the low 16 bits ("hex4").
std::string Hex4(int32_t value);
// Upper-case hex of the value without leading zeros (the 32-bit two's
// complement for negative values).
std::string HexText(int32_t value);

// The value padded with blanks on the right and cut to exactly n characters.
std::string FixedText(std::string_view text, std::size_t n);

}  // namespace kv
