/*
 * Tests the status screen's rules against an instrument record. They cover identity text checks
 * and key filtering, snapping to a channel's resolution, editing and checking the gas channel
 * grid, interval and station lookups, locked channels, the clocks, and gas choices from the
 * program's gas table or the record's library. Most cases start from GasRecord and build a fresh
 * record per case, so no edit carries over into the next case. Because GasRecord clears its change
 * flags, any flag seen afterwards was set by the call under test.
 */
#include <gtest/gtest.h>

#include "app/status_rules.h"
#include "record/gas_rules.h"
#include "support/sample_record.h"

namespace {

using kv::CellState;
using kv::EditResult;

// A channel with data: H2S, full scale 100, resolution 0.5, one decimal.
kv::clsInstrument GasRecord() {
  kv::clsInstrument r;
  // HoldsData reads this flag; the "no data" case in RowStates clears it and every grid cell turns
  // read-only.
  r.setImportFlag(true);
  kvtest::SetH2SChannel(r);
  // Clearing here keeps the setup's own writes from looking like user changes.
  r.ClearChangeFlags();
  return r;
}

}  // namespace

// Length limits by index are 20, 16, 16 and 40 characters. Letters, digits, blank, '*' and '-'
// pass. Underscore, dot, tab, brace and any non-ASCII byte fail, while empty text is accepted.
TEST(StatusRules, IsValidString) {
  struct Case {
    int index;
    std::string text;
    bool ok;
  } cases[] = {
      {0, std::string(20, 'A'), true}, {0, std::string(21, 'A'), false}, {1, std::string(16, '9'), true},
      {1, std::string(17, '9'), false}, {2, std::string(17, 'z'), false}, {3, std::string(40, 'Z'), true},
      {0, "", true},                    {0, "AB *-09az", true},           {0, "A_B", false},
      {0, "A.B", false},                {0, "A\tB", false},               {0, "A{", false},
      {0, "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::IsValidString(c.index, c.text), c.ok) << c.index << " '" << c.text << "'";
}

// A lower-case letter comes back upper-cased, a refused key comes back empty, and backspace always
// passes. The length check counts the text without the selection plus the new key, so 16 - 2 + 1 =
// 15 fits where 16 + 1 = 17 does not.
TEST(StatusRules, TypedKeyIsUpperCasedOrRefused) {
  struct Case {
    int index;
    std::string text;
    int selStart, selLength;
    char key;
    std::optional<char> result;
  } cases[] = {
      {0, "AB", 2, 0, 'c', 'C'},
      {0, "AB", 1, 0, '_', std::nullopt},
      {0, "AB", 2, 0, '.', std::nullopt},
      {1, std::string(16, 'A'), 16, 0, 'B', std::nullopt},  // would be 17 characters
      {1, std::string(16, 'A'), 3, 2, 'b', 'B'},            // replaces a selection: still 15 + 1
      {1, std::string(16, 'A'), 3, 0, '\b', '\b'},
      {2, "X", 0, 0, ' ', ' '},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kv::IdentityKey(c.index, c.text, c.selStart, c.selLength, c.key), c.result)
        << c.index << " '" << c.text << "' + '" << c.key << "'";
}

// StoreIdentity returns false and leaves value and flag alone both for invalid text (21 characters
// over the limit of 20) and for text equal to the stored value. Only a real, valid change is
// stored and marked.
TEST(StatusRules, LeavingAnIdentityBoxStoresOnlyAValidChange) {
  kv::clsInstrument r = GasRecord();
  r.setSerialNo("OLD");
  r.ClearChangeFlags();
  EXPECT_FALSE(kv::StoreIdentity(r, 0, std::string(21, 'A')));
  EXPECT_FALSE(kv::StoreIdentity(r, 0, "OLD"));
  EXPECT_EQ(r.SerialNo(), "OLD");
  EXPECT_FALSE(r.Change_SerialNo());
  EXPECT_TRUE(kv::StoreIdentity(r, 2, "NEW USER"));
  EXPECT_EQ(r.UserID(), "NEW USER");
  EXPECT_TRUE(r.Change_UserID());
}

// The value is divided by the resolution and rounded to a whole step, with halves going to even,
// so 10.25 / 0.5 = 20.5 gives 20 steps = 10.0. A negative result becomes 0, and a resolution of
// zero or below gives no value. 32000 steps still fit but 50000 do not.
TEST(StatusRules, SnapToResolution) {
  struct Case {
    float value, resolution;
    std::optional<float> result;
  } cases[] = {
      {10.3f, 0.5f, 10.5f}, {10.25f, 0.5f, 10.0f},  // 20.5 steps: half to even
      {10.75f, 0.5f, 11.0f}, {-3.0f, 0.5f, 0.0f},
      {7.0f, 0.0f, std::nullopt}, {7.0f, -1.0f, std::nullopt},
      {50.0f, 0.001f, std::nullopt},  // 50000 steps: beyond the integer range
      {32.0f, 0.001f, 32.0f},
  };
  for (const auto& c : cases) {
    const auto got = kv::SnapToResolution(c.value, c.resolution);
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.value << "/" << c.resolution;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.result) << c.value << "/" << c.resolution;
    }
  }
}

// On a record with warning 10, alarm 30, STEL 15 and auto cal 25, a number above full scale still
// counts as Stored and marks the flag but keeps the old value. "--" switches off STEL, TWA and
// auto cal, yet is refused for warning and alarm. Auto cal outside 0..100 is refused, and 1e40
// overflows a float and is refused too.
TEST(StatusRules, ChannelEdits) {
  struct Case {
    int column;
    std::string text;
    EditResult result;
    float stored;  // the property afterwards
    bool marked;   // its change flag afterwards
  } cases[] = {
      {kv::kColAlarm, "1000", EditResult::Stored, 30.0f, true},  // out of range: old value, marked
      {kv::kColAlarm, "40.3", EditResult::Stored, 40.5f, true},
      {kv::kColWarning, "10.25", EditResult::Stored, 10.0f, true},
      {kv::kColWarning, " -5 ", EditResult::Stored, 0.0f, true},
      {kv::kColWarning, "--", EditResult::Refused, 10.0f, false},
      {kv::kColAlarm, "--", EditResult::Refused, 30.0f, false},
      {kv::kColStel, "--", EditResult::Stored, kv::kNoValue, true},
      {kv::kColTwa, "-----", EditResult::Stored, kv::kNoValue, true},
      {kv::kColAutoCal, "--", EditResult::Stored, kv::kNoValue, true},
      {kv::kColStel, "abc", EditResult::Refused, 15.0f, false},
      {kv::kColStel, "", EditResult::Refused, 15.0f, false},
      {kv::kColAutoCal, "-5", EditResult::Refused, 25.0f, false},
      {kv::kColAutoCal, "101", EditResult::Refused, 25.0f, false},
      {kv::kColAutoCal, "5", EditResult::Stored, 25.0f, true},  // below the warning point: old value
      {kv::kColAutoCal, "50.2", EditResult::Stored, 50.0f, true},
      {kv::kColWarning, "1e40", EditResult::Refused, 10.0f, false},
  };
  for (const auto& c : cases) {
    kv::clsInstrument r = GasRecord();
    EXPECT_EQ(kv::ApplyChannelEdit(r, 0, c.column, c.text), c.result) << c.column << " '" << c.text << "'";
    // Both arrays follow grid column order, with zero placeholders for the first two columns,
    // which hold no point value.
    const float values[] = {0, 0, r.Warning(0), r.Alarm(0), r.Stel(0), r.Twa(0), r.AutoCalib(0)};
    const bool flags[] = {false, false, r.Change_Warn(0), r.Change_Alarm(0), r.Change_Stel(0), r.Change_Twa(0),
                          r.Change_AutoCal(0)};
    EXPECT_FLOAT_EQ(values[c.column], c.stored) << c.column << " '" << c.text << "'";
    EXPECT_EQ(flags[c.column], c.marked) << c.column << " '" << c.text << "'";
    // No point edit may touch the channel's enable flag.
    EXPECT_FALSE(r.Change_GasEnable(0));
  }
}

// A resolution of zero, a negative one, or one too fine for 50 (50000 steps) refuses the edit
// before anything is stored or marked.
TEST(StatusRules, EditWithABadResolutionIsRefused) {
  for (float resolution : {0.0f, -0.5f, 0.001f}) {
    kv::clsInstrument r = GasRecord();
    r.setGasDesit(0, resolution);
    EXPECT_EQ(kv::ApplyChannelEdit(r, 0, kv::kColWarning, "50"), EditResult::Refused) << resolution;
    EXPECT_FLOAT_EQ(r.Warning(0), 10.0f);
    EXPECT_FALSE(r.Change_Warn(0));
  }
}

// Each case mutates a fresh GasRecord, then compares every column's state and the rule numbers
// reported as failed on the warning and auto cal columns.
TEST(StatusRules, RowStates) {
  struct Case {
    const char* what;
    void (*change)(kv::clsInstrument&);
    std::array<CellState, kv::kGridColumns> states;
    std::vector<int> warningRules, autoCalRules;
  };
  constexpr auto RO = CellState::ReadOnly, OK = CellState::Valid, RED = CellState::Invalid;
  const Case cases[] = {
      {"valid", [](kv::clsInstrument&) {}, {OK, OK, OK, OK, OK, OK, OK}, {}, {}},
      {"no data", [](kv::clsInstrument& r) { r.setImportFlag(false); }, {RO, RO, RO, RO, RO, RO, RO}, {}, {}},
      {"STEL/TWA off", [](kv::clsInstrument& r) { r.setStelTwaOnOff(0); }, {OK, OK, OK, OK, RO, RO, OK}, {}, {}},
      {"warning above alarm",
       [](kv::clsInstrument& r) {
         // A warning of 40 above an alarm of 30 marks both cells red. Auto cal is raised to 50 so
         // it stays above the warning and only the order rule fails.
         r.setWarning(0, 40.0f);
         r.setAlarm(0, 30.0f);
         r.setAutoCalib(0, 50.0f);
       },
       {OK, OK, RED, RED, OK, OK, OK},
       {5492},
       {}},
      {"oxygen falls: warning above alarm is right",
       [](kv::clsInstrument& r) {
         // With AlarmO2 set on an oxygen gas the alarm order is reversed, so a warning of 19.5
         // above an alarm of 18 is correct.
         r.setGasName(0, "O2");
         r.setAlarmO2(1);
         r.setWarning(0, 19.5f);
         r.setAlarm(0, 18.0f);
         // -101 counts as a switched-off point, as the last case of this table shows, so the auto
         // cal check is skipped.
         r.setAutoCalib(0, -101.0f);
       },
       {OK, OK, OK, OK, OK, OK, OK},
       {},
       {}},
      {"oxygen falls: warning below alarm is wrong",
       [](kv::clsInstrument& r) {
         // A name of "OXY" is treated as oxygen like "O2" here, so reversing the order fails both
         // points.
         r.setGasName(0, "OXY");
         r.setAlarmO2(1);
         r.setWarning(0, 18.0f);
         r.setAlarm(0, 19.5f);
         r.setAutoCalib(0, 20.9f);
       },
       {OK, OK, RED, RED, OK, OK, RED},
       {5493},
       {5495}},
      {"AlarmO2 on a toxic gas rises",
       [](kv::clsInstrument& r) { r.setAlarmO2(1); },
       {OK, OK, OK, OK, OK, OK, OK},
       {},
       {}},
      {"auto cal below the warning point", [](kv::clsInstrument& r) { r.setAutoCalib(0, 5.0f); },
       {OK, OK, OK, OK, OK, OK, RED}, {}, {5494}},
      {"range", [](kv::clsInstrument& r) { r.setStel(0, 150.0f); }, {OK, OK, OK, OK, RED, OK, OK}, {}, {}},
      {"range and order",
       [](kv::clsInstrument& r) {
         r.setWarning(0, 120.0f);
         r.setAutoCalib(0, 120.0f);
       },
       {OK, OK, RED, RED, OK, OK, OK},
       {5492, 5496},
       {}},
      {"range only for an enabled channel",
       [](kv::clsInstrument& r) {
         // The full-scale range check only applies to an enabled channel; STEL 150 above full
         // scale 100 passes when the channel is off.
         r.setGasEnabled(0, false);
         r.setStel(0, 150.0f);
       },
       {OK, OK, OK, OK, OK, OK, OK},
       {},
       {}},
      {"switched-off points are not out of range",
       [](kv::clsInstrument& r) {
         r.setStel(0, -101.0f);
         r.setWarning(0, -101.0f);
       },
       {OK, OK, OK, OK, OK, OK, OK},
       {},
       {}},
  };
  for (const auto& c : cases) {
    kv::clsInstrument r = GasRecord();
    c.change(r);
    const auto cells = kv::ChannelRowChecks(r, 0, kv::HoldsData(r));
    for (int col = 0; col < kv::kGridColumns; ++col)
      EXPECT_EQ(cells[col].state, c.states[col]) << c.what << ", column " << col;
    EXPECT_EQ(cells[kv::kColWarning].failedRules, c.warningRules) << c.what;
    EXPECT_EQ(cells[kv::kColAutoCal].failedRules, c.autoCalRules) << c.what;
  }
}

TEST(StatusRules, CellTexts) {
  kv::clsInstrument r = GasRecord();
  // A switched-off point shows as dashes instead of a number.
  r.setStel(0, -101.0f);
  EXPECT_EQ(kv::ChannelCellText(r, 0, kv::kColWarning), "10.0");
  EXPECT_EQ(kv::ChannelCellText(r, 0, kv::kColStel), "-----");
  // The channel's decimal-point setting decides the digits shown, so 25 becomes "25.00" after
  // switching to two.
  r.setGasPoint(0, 2);
  EXPECT_EQ(kv::ChannelCellText(r, 0, kv::kColAutoCal), "25.00");
}

TEST(StatusRules, IntervalAndStationEntries) {
  // Seconds map to a list position, e.g. 10 to 0, 300 to 5 and 600 to 6; any value not in the list
  // gives -1.
  EXPECT_EQ(kv::IntervalEntry(10), 0);
  EXPECT_EQ(kv::IntervalEntry(300), 5);
  EXPECT_EQ(kv::IntervalEntry(600), 6);
  EXPECT_EQ(kv::IntervalEntry(45), -1);
  EXPECT_EQ(kv::IntervalEntry(0), -1);

  kv::clsInstrument r;
  // Station names match after their blanks are trimmed, and when two entries match the later one
  // wins.
  r.setStationList(3, "NORTH");
  r.setStationList(200, " NORTH  ");
  r.setStationID("NORTH");
  EXPECT_EQ(kv::StationEntry(r), 200);  // the last match
  r.setStationID("SOUTH");
  EXPECT_EQ(kv::StationEntry(r), -1);
}

TEST(StatusRules, DisableSwitchesThePointsOff) {
  kv::clsInstrument r = GasRecord();
  // Disabling switches all five points to kNoValue and marks the enable and point flags, so a
  // later write sends them.
  kv::DisableChannel(r, 0);
  EXPECT_FALSE(r.GasEnabled(0));
  for (float v : {r.Warning(0), r.Alarm(0), r.Stel(0), r.Twa(0), r.AutoCalib(0)}) EXPECT_EQ(v, kv::kNoValue);
  EXPECT_TRUE(r.Change_GasEnable(0) && r.Change_Warn(0) && r.Change_AutoCal(0));

  kv::ProgramValues values;
  EXPECT_FALSE(kv::ChannelLocked(values, 0));
  values.GasLocked[0] = true;
  EXPECT_TRUE(kv::ChannelLocked(values, 0));
  // An entry never set in GasLocked reads as unlocked.
  EXPECT_FALSE(kv::ChannelLocked(values, 5));
}

TEST(StatusRules, ALockedChannelIsSwitchedOnAgainOnlyWhenItHoldsAGas) {
  const struct {
    bool locked;
    const char* gas;
    bool on;
  } cases[] = {
      {true, "H2S", true},
      {true, "", false},     // enabled with no gas, Update would write it so
      {true, "   ", false},  // blanks as the monitor pads them
      {false, "H2S", false},
  };
  // A locked channel is enabled again only when its gas name is non-blank after trimming, so an
  // empty or padded name stays off.
  for (const auto& c : cases) {
    kv::ProgramValues values;
    values.GasLocked[0] = c.locked;
    kv::clsInstrument r = GasRecord();
    r.setGasName(0, c.gas);
    r.setGasEnabled(0, false);
    kv::SwitchLockedChannelsOn(values, r);
    EXPECT_EQ(r.GasEnabled(0), c.on) << c.locked << " '" << c.gas << "'";
  }
}

// When the record's auto cal is set, FactAutoCal copies it (25). Once that point is switched off,
// FactAutoCal falls back to the default record's value (10).
TEST(StatusRules, FactAutoCalFollowsTheRecord) {
  kv::ProgramValues values;
  values.DefaultRecord.setAutoCalib(0, 10.0f);
  kv::clsInstrument r = GasRecord();
  kv::KeepFactAutoCalInStep(values, r);
  EXPECT_FLOAT_EQ(values.FactAutoCal[0], 25.0f);
  r.setAutoCalib(0, kv::kNoValue);
  kv::KeepFactAutoCalInStep(values, r);
  EXPECT_FLOAT_EQ(values.FactAutoCal[0], 10.0f);
}

TEST(StatusRules, Clocks) {
  const kv::KvDate now = kv::KvDate::fromPartsOrThrow(2026, 12, 13, 8, 0, 0);
  kv::clsInstrument r;
  r.setSysDateOffset(kv::KvDate(1.0 / 24));  // the monitor is an hour behind
  // The monitor clock is the PC time minus the record's date offset; 08:00 minus one hour gives
  // 07:00.
  auto clocks = kv::StatusClocks(now, true, r);
  EXPECT_EQ(clocks.pc, "2026/12/13 08:00:00");
  EXPECT_EQ(clocks.monitor, "");  // not read from the monitor
  // Only after the comm flags are set and the caller passes true is the monitor clock shown.
  r.setCommFlags(true);
  EXPECT_EQ(kv::StatusClocks(now, true, r).monitor, "2026/12/13 07:00:00");
  EXPECT_EQ(kv::StatusClocks(now, false, r).monitor, "");
}

namespace {

// Table row 0 holds entries 0, 2 and 3. Entry 3's first field is false, which marks it as not in
// use, and entry 1 stays empty.
kv::ProgramValues GasTable() {
  kv::ProgramValues values;
  auto& t = values.ChgGasTable;
  t[0][0] = kv::BuiltInH2S();
  t[0][2] = {true, "O2", false, "%", 25.0f, 0.1f, 1, 19.5f, 18.0f, 0, 0, 1.0f, 20.9f};
  t[0][3] = {false, "CO", false, "ppm", 500.0f, 1.0f, 0, 25.0f, 50.0f, 0, 0, 1.0f, 100.0f};
  return values;
}

}  // namespace

// Without a library, options are the table entries in use (0 and 2), each labelled by name and
// full scale with the unit. Channel 7 gets no options from this table.
TEST(StatusRules, GasOptionsFromTheTableWithoutALibrary) {
  const kv::ProgramValues values = GasTable();
  kv::clsInstrument r = GasRecord();
  EXPECT_FALSE(kv::GasFromLibrary(r, 0));
  const auto options = kv::GasOptions(r, values, 0);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].selection, 0);
  EXPECT_EQ(options[0].label, "H2S(100.0ppm)");
  EXPECT_EQ(options[1].selection, 2);
  EXPECT_EQ(options[1].label, "O2(25.0%)");
  EXPECT_TRUE(kv::GasOptions(r, values, 7).empty());
}

// Library names that are blank or contain "---" are skipped. For channel 0, entry k gives
// selection k - 1, so entry 15 becomes selection 14.
TEST(StatusRules, GasOptionsFromTheLibrary) {
  const kv::ProgramValues values = GasTable();
  kv::clsInstrument r = GasRecord();
  auto entry = [&](int k, const char* name) {
    r.setLI_Name(k, name);
    r.setLI_Unit(k, "ppm");
    r.setLI_FullScale(k, 50.0f);
    r.setLI_Point(k, 0);
  };
  entry(1, "NH3");
  entry(2, "---");
  entry(3, "X---Y");
  entry(5, "  ");
  entry(15, "HCN");
  entry(16, "CL2");
  EXPECT_TRUE(kv::GasFromLibrary(r, 0));
  auto options = kv::GasOptions(r, values, 0);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].selection, 0);
  EXPECT_EQ(options[0].label, "NH3(50ppm)");
  EXPECT_EQ(options[1].selection, 14);
  options = kv::GasOptions(r, values, 4);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].selection, 0);  // entry 16
  EXPECT_EQ(options[0].label, "CL2(50ppm)");
}

// Choosing a table entry enables the channel, copies all gas fields and points, and takes AlarmO2
// from the entry. Choosing H2S again afterwards resets AlarmO2 to 0.
TEST(StatusRules, ChoosingAGasFromTheTable) {
  const kv::ProgramValues values = GasTable();
  kv::clsInstrument r = GasRecord();
  r.setGasEnabled(0, false);
  r.ClearChangeFlags();
  kv::ChooseGas(r, values, 0, 2);
  EXPECT_TRUE(r.GasEnabled(0));
  EXPECT_EQ(r.GasName(0), "O2");
  EXPECT_EQ(r.GasUnit(0), "%");
  EXPECT_FLOAT_EQ(r.GasFullScale(0), 25.0f);
  EXPECT_FLOAT_EQ(r.GasDesit(0), 0.1f);
  EXPECT_FLOAT_EQ(r.Warning(0), 19.5f);
  EXPECT_FLOAT_EQ(r.Alarm(0), 18.0f);
  EXPECT_FLOAT_EQ(r.AutoCalib(0), 20.9f);
  EXPECT_EQ(r.AlarmO2(), 1);
  EXPECT_TRUE(r.Change_AlarmO2() && r.Change_Warn(0) && r.Change_GasEnable(0));
  EXPECT_TRUE(kv::AlarmOrderOk(r, 0));  // falls: 19.5 above 18

  kv::ChooseGas(r, values, 0, 0);
  EXPECT_EQ(r.GasName(0), "H2S");
  EXPECT_EQ(r.AlarmO2(), 0);
}

TEST(StatusRules, ChoosingAGasFromTheLibrary) {
  const kv::ProgramValues values = GasTable();
  kv::clsInstrument r = GasRecord();
  // The padded library name is stored trimmed, as the check below shows.
  r.setLI_Name(3, " NH3 ");
  r.setLI_Unit(3, "ppm");
  r.setLI_FullScale(3, 75.0f);
  r.setLI_Digit(3, 1.0f);
  r.setLI_Point(3, 0);
  r.setLI_Ratio(3, 1.5f);
  kv::ChooseGas(r, values, 0, 2);  // LI entry 3
  EXPECT_EQ(r.GasName(0), "NH3");
  EXPECT_FLOAT_EQ(r.GasFullScale(0), 75.0f);
  EXPECT_FLOAT_EQ(r.GasDesit(0), 1.0f);
  EXPECT_FLOAT_EQ(r.Ratio(0), 1.5f);
  EXPECT_FLOAT_EQ(r.Warning(0), 19.5f);  // table entry 2 is in use
  EXPECT_EQ(r.AlarmO2(), 0);

  r.setWarning(0, 7.0f);
  r.setLI_Name(4, "CO");
  // The library supplies the gas fields, while points come only from a table entry in use at the
  // same selection. Entry 3 is not in use, so the warning of 7 stays.
  kv::ChooseGas(r, values, 0, 3);  // LI entry 4; table entry 3 is not in use
  EXPECT_EQ(r.GasName(0), "CO");
  EXPECT_FLOAT_EQ(r.Warning(0), 7.0f);  // the points stay
}
