/*
 * Turns the record's first gas channel into the calibration window's decisions and texts: whether
 * span may be chosen, the gas label, the concentration cell and a run's result line.
 * CheckConcentration takes a typed text through its checks in a fixed order: empty or dashed text,
 * number parsing, the range 0 to full scale, the main record's AutoCalCheck and a resolution above
 * 0. Only a text that passes all of them is snapped to that resolution and accepted.
 */
#include "app/calibration_rules.h"

#include <cmath>
#include <limits>

#include "base/texts.h"
#include "base/value_formats.h"
#include "record/gas_rules.h"

namespace kv::app {

namespace {

int Decimals(const clsInstrument& gas) { return gas.GasPoint(0) > 0 ? gas.GasPoint(0) : 0; }

}  // namespace

bool SpanSelectable(const clsInstrument& gas) { return gas.GasEnabled(0) && gas.AutoCalib(0) > 0.0f; }

std::string CalibrationGasLabel(const clsInstrument& gas) {
  const std::string name = Trim(gas.GasName(0));
  // A blank name and a disabled channel both give the placeholder before anything is formatted.
  if (name.empty() || !gas.GasEnabled(0)) return "----(---)";
  return name + "(" + FormatNumber(gas.GasFullScale(0), DecimalPattern(Decimals(gas))) + gas.GasUnit(0) + ")";
}

std::string ConcentrationText(const clsInstrument& gas) { return ValueText(gas.AutoCalib(0), Decimals(gas)); }

ConcentrationEdit CheckConcentration(const clsInstrument& gas, const clsInstrument& main, const std::string& text) {
  const std::string t = Trim(text);
  // Any text containing two dashes counts as no value, whatever else it holds.
  if (t.empty() || t.find("--") != std::string::npos) return {ConcentrationEdit::Kind::NoValue, kNoValue, {}};
  const auto refused = [](std::string why) { return ConcentrationEdit{ConcentrationEdit::Kind::Refused, 0.0f, std::move(why)}; };
  const auto number = ParseNumber(t);
  // No number is NaN, which the range check refuses (an optional here makes
  // g++ 12 see a float read before it is set).
  const float value = (number ? SingleFromDouble(*number) : std::nullopt).value_or(std::numeric_limits<float>::quiet_NaN());
  const float fullScale = gas.GasFullScale(0);
  const std::string range = LoadText(5600, {ValueText(fullScale, Decimals(gas)), gas.GasUnit(0)});
  // Text that is not a number, or a number SingleFromDouble does not take, arrives here as NaN and
  // gets the range message; 0 and the full scale itself pass.
  if (!std::isfinite(value) || value < 0.0f || value > fullScale) return refused(range);
  // The alarm-point check is run on the main record, not on the gas record.
  if (!AutoCalCheck(main, 0, value)) return refused(LoadText(5380));
  // Snapping to a resolution of 0 would make any concentration 0.
  const float step = gas.GasDesit(0);
  const std::string noStep = LoadText(5601, {ValueText(step, Decimals(gas))});
  // The negated test also refuses a NaN resolution.
  if (!(step > 0.0f)) return refused(noStep);
  try {
    return {ConcentrationEdit::Kind::Accepted, SnapToStep(value, step), {}};
  } catch (const ConversionError&) {
    return refused(noStep);  // more steps than the monitor counts
  }
}

std::string CalibrationResultLine(const clsInstrument& gas, bool ok, float reading) {
  // The name is used as stored, not trimmed as in the label.
  const std::string name = gas.GasName(0);
  if (ok) return name + "  " + LoadText(5354);
  // The reading is shown with the gas's decimals.
  return name + "(" + ValueText(reading, Decimals(gas)) + ") Failed";
}

}  // namespace kv::app
