/*
 * Tests the gas-channel rules on a clsInstrument record. One rule checks a calibration reading
 * against the warning point, another checks that the warning and alarm points are in order, and a
 * third formats the channel label. Each test fills channel values through the record's setters,
 * calls a free function from the rules header, and compares its result.
 */
#include <gtest/gtest.h>

#include "record/gas_rules.h"

// For H2S a reading passes at or above the warning point, and a reading of -101 passes as well.
// For O2 the direction flips, so readings at or below the warning point pass. With the O2 warning
// at -101, a reading of 0 passes and 1 does not.
TEST(GasRules, AutoCalCheckAgainstTheWarningPoint) {
  kv::clsInstrument r;
  r.setWarning(0, 10.0f);
  r.setGasName(0, "H2S");
  for (float v : {10.0f, 20.0f, -101.0f}) EXPECT_TRUE(kv::AutoCalCheck(r, 0, v)) << v;
  EXPECT_FALSE(kv::AutoCalCheck(r, 0, 5.0f));

  r.setGasName(0, "O2");
  r.setWarning(0, 18.0f);
  for (float v : {18.0f, 10.0f}) EXPECT_TRUE(kv::AutoCalCheck(r, 0, v)) << v;
  EXPECT_FALSE(kv::AutoCalCheck(r, 0, 19.0f));
  r.setWarning(0, -101.0f);
  EXPECT_TRUE(kv::AutoCalCheck(r, 0, 0.0f));
  EXPECT_FALSE(kv::AutoCalCheck(r, 0, 1.0f));
}

// Here the gas name is left unset. Channel 0 then needs the warning at or below the alarm,
// whatever AlarmO2 holds. With AlarmO2 at 1, channel 1 needs the reverse order. A point at -101
// passes on either side.
TEST(GasRules, AlarmOrder) {
  kv::clsInstrument r;
  struct Case {
    float warning, alarm;
    int16_t o2;
    int channel;
    bool ok;
  } cases[] = {
      {5, 10, 0, 0, true},   {10, 5, 0, 0, false}, {10, 10, 0, 0, true},
      {10, 5, 1, 0, false},  // only channel 1 falls
      {19.5f, 18, 1, 1, true}, {18, 19.5f, 1, 1, false},
      {-101, 5, 0, 0, true}, {10, -101, 0, 0, true},
  };
  for (const auto& c : cases) {
    r.setWarning(c.channel, c.warning);
    r.setAlarm(c.channel, c.alarm);
    r.setAlarmO2(c.o2);
    EXPECT_EQ(kv::AlarmOrderOk(r, c.channel), c.ok) << c.warning << " " << c.alarm << " ch" << c.channel;
  }
}

// On channel 0, the falling order applies when the gas name is O2 or OXY and AlarmO2 is 1. H2S
// keeps the rising order even with AlarmO2 at 1.
TEST(GasRules, OxygenFallsOnTheChannelInUse) {
  kv::clsInstrument r;
  struct Case {
    const char* name;
    int16_t o2;
    float warning, alarm;
    bool ok;
  } cases[] = {
      {"O2", 1, 19.5f, 18.0f, true}, {"O2", 1, 18.0f, 19.5f, false}, {"OXY", 1, 19.5f, 18.0f, true},
      {"O2", 0, 19.5f, 18.0f, false},  // the record says the alarm rises
      {"H2S", 1, 10.0f, 30.0f, true},   // AlarmO2 is on by default: a toxic gas still rises
      {"H2S", 1, 30.0f, 10.0f, false},
  };
  for (const auto& c : cases) {
    r.setGasName(0, c.name);
    r.setAlarmO2(c.o2);
    r.setWarning(0, c.warning);
    r.setAlarm(0, c.alarm);
    EXPECT_EQ(kv::AlarmOrderOk(r, 0), c.ok) << c.name << " " << c.o2 << " " << c.warning << "/" << c.alarm;
  }
}

// A fresh record gives the placeholder label. A trailing blank in the name is trimmed, and the
// full scale is printed with GasPoint decimals. Passing false leaves the scale out. GasLabelOf
// omits a negative scale and turns a blank name into the placeholder.
TEST(GasRules, GasLabels) {
  kv::clsInstrument r;
  EXPECT_EQ(kv::GasLabel(r, 0, true), "----(---)");
  r.setGasName(0, "H2S ");
  r.setGasUnit(0, "ppm");
  r.setGasFullScale(0, 100.0f);
  r.setGasPoint(0, 1);
  EXPECT_EQ(kv::GasLabel(r, 0, true), "H2S(100.0ppm)");
  EXPECT_EQ(kv::GasLabel(r, 0, false), "H2S(ppm)");
  EXPECT_EQ(kv::GasLabelOf("CO", "ppm", 500.0f, 0), "CO(500ppm)");
  EXPECT_EQ(kv::GasLabelOf("CO", "ppm", -1.0f, 0), "CO(ppm)");
  EXPECT_EQ(kv::GasLabelOf("  ", "ppm", 5.0f, 2), "----(---)");
}
