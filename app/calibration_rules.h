#pragma once
// What the calibration window decides, free of windows: which channel may be
// selected for span, what a typed calibration gas concentration becomes, the
// gas label and the result text of a run.
#include <string>

#include "record/cls_instrument.h"

namespace kv::app {

// A span needs a switched-on gas and a calibration gas concentration above 0.
bool SpanSelectable(const clsInstrument& gas);

// "H2S(100.0ppm)"; "----(---)" when no gas is set.
std::string CalibrationGasLabel(const clsInstrument& gas);

// The concentration cell's text with the gas's decimals ("-----" for none).
std::string ConcentrationText(const clsInstrument& gas);

struct ConcentrationEdit {
  enum class Kind {
    Accepted,  // `value` is the new concentration (snapped to the resolution)
    NoValue,   // "--" or an empty cell: no concentration
    Refused,   // `why` says why; the concentration stays as it was
  };
  Kind kind = Kind::Refused;
  float value = 0.0f;
  std::string why;
};

// Checks a typed concentration for the gas: a number from 0 to the full
// scale that passes the alarm-point check of `main` (the main record) and
// can be snapped to the gas's resolution; "--" or nothing clears it.
ConcentrationEdit CheckConcentration(const clsInstrument& gas, const clsInstrument& main, const std::string& text);

// The result box's line for the gas: its name and "Adjustment Complete.", or
// its name, the reading in brackets and "Failed". `reading` may be a marker.
std::string CalibrationResultLine(const clsInstrument& gas, bool ok, float reading);

}  // namespace kv::app
