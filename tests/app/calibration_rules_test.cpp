/*
 * Tests the calibration rules. CheckConcentration parses typed text against a gas record and the
 * main record. It returns Accepted with the value snapped to the gas's resolution, NoValue for
 * "--" or blank text, or Refused with a reason. Other helpers decide whether span can be selected
 * and format labels, concentrations and result lines. Gas() and Main() differ only by the warning
 * point of 5.
 */
#include <gtest/gtest.h>

#include "app/calibration_rules.h"
#include "base/texts.h"

namespace {

using kv::clsInstrument;
using kv::app::ConcentrationEdit;
using Kind = kv::app::ConcentrationEdit::Kind;

// H2S, full scale 100.0 ppm, resolution 0.5, calibration gas 25.0.
clsInstrument Gas() {
  // ClearDatas first, so only gas 0 has values and a record without them gives the dash
  // placeholders.
  clsInstrument g;
  g.ClearDatas();
  g.setGasEnabled(0, true);
  g.setGasName(0, "H2S");
  g.setGasFullScale(0, 100.0f);
  g.setGasDesit(0, 0.5f);
  g.setGasPoint(0, 1);
  g.setGasUnit(0, "ppm");
  g.setAutoCalib(0, 25.0f);
  return g;
}

// The main record: warning point 5.
clsInstrument Main() {
  clsInstrument m = Gas();
  m.setWarning(0, 5.0f);
  return m;
}

// With resolution 0.5, " 10.3 " is trimmed and snaps to 10.5, while the halfway value 10.25 lands
// on 10.0. The accepted range runs up to full scale inclusive. Values below the main record's
// warning point are refused with their own text. Non-finite input such as "1e999" or "nan" is
// refused, and NoValue carries -101.0.
TEST(CalibrationRules, ATypedConcentrationIsTakenSnappedOrRefused) {
  kv::SetLanguage(kv::Language::English);
  struct Case {
    const char* text;
    Kind kind;
    float value;
  };
  const Case cases[] = {
      {"50", Kind::Accepted, 50.0f},   {" 10.3 ", Kind::Accepted, 10.5f}, {"10.25", Kind::Accepted, 10.0f},
      {"100", Kind::Accepted, 100.0f}, {"150", Kind::Refused, 0},         {"-1", Kind::Refused, 0},
      {"abc", Kind::Refused, 0},       {"1e999", Kind::Refused, 0},       {"nan", Kind::Refused, 0},
      {"3", Kind::Refused, 0},  // below the warning point
      {"--", Kind::NoValue, -101.0f},  {"", Kind::NoValue, -101.0f},      {"  ", Kind::NoValue, -101.0f},
  };
  for (const Case& c : cases) {
    const ConcentrationEdit e = kv::app::CheckConcentration(Gas(), Main(), c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    if (c.kind == Kind::Refused)
      EXPECT_FALSE(e.why.empty()) << c.text;
    else
      EXPECT_EQ(e.value, c.value) << c.text;
  }
  EXPECT_EQ(kv::app::CheckConcentration(Gas(), Main(), "150").why,
            "Enter a concentration from 0 to 100.0 ppm, or \"--\" for none.");
  EXPECT_EQ(kv::app::CheckConcentration(Gas(), Main(), "3").why, kv::LoadText(5380));
}

TEST(CalibrationRules, AGasWithoutResolutionRefusesAConcentration) {
  kv::SetLanguage(kv::Language::English);
  clsInstrument gas = Gas();
  // A zero resolution gives no steps to snap to, so any concentration is refused.
  gas.setGasDesit(0, 0.0f);
  const ConcentrationEdit e = kv::app::CheckConcentration(gas, Main(), "50");
  EXPECT_EQ(e.kind, Kind::Refused);
  EXPECT_EQ(e.why, "The gas's resolution 0.0 cannot take this concentration.");
  // More steps than the monitor counts.
  gas.setGasDesit(0, 0.001f);
  EXPECT_EQ(kv::app::CheckConcentration(gas, Main(), "50").kind, Kind::Refused);
}

// Span needs the gas switched on and a concentration above 0; 0.0 and -101.0 both fail.
TEST(CalibrationRules, OnlyASwitchedOnGasWithAConcentrationAboveZeroCanBeSelectedForSpan) {
  struct Case {
    bool enabled;
    float conc;
    bool selectable;
  };
  for (const Case c : {Case{true, 25.0f, true}, Case{true, 0.0f, false}, Case{true, -101.0f, false},
                       Case{false, 25.0f, false}}) {
    clsInstrument gas = Gas();
    gas.setGasEnabled(0, c.enabled);
    gas.setAutoCalib(0, c.conc);
    EXPECT_EQ(kv::app::SpanSelectable(gas), c.selectable) << c.enabled << " " << c.conc;
  }
}

// A cleared record gives dash placeholders. A success line has two spaces after the gas name. A
// failure shows the reading with one decimal, or dashes for -101.0.
TEST(CalibrationRules, LabelsAndResultLines) {
  kv::SetLanguage(kv::Language::English);
  EXPECT_EQ(kv::app::CalibrationGasLabel(Gas()), "H2S(100.0ppm)");
  clsInstrument none;
  none.ClearDatas();
  EXPECT_EQ(kv::app::CalibrationGasLabel(none), "----(---)");
  EXPECT_EQ(kv::app::ConcentrationText(Gas()), "25.0");
  EXPECT_EQ(kv::app::ConcentrationText(none), "-----");
  EXPECT_EQ(kv::app::CalibrationResultLine(Gas(), true, 3.0f), "H2S  Adjustment Complete.");
  EXPECT_EQ(kv::app::CalibrationResultLine(Gas(), false, 3.0f), "H2S(3.0) Failed");
  EXPECT_EQ(kv::app::CalibrationResultLine(Gas(), false, -101.0f), "H2S(-----) Failed");
}

}  // namespace
