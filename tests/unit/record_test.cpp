/*
 * Tests clsInstrument, a record of instrument settings whose setters also raise per-member change
 * flags that AnyChangeFlag reports. The tests cover several areas. ClearDatas resets values and
 * clears flags, and SetChangeFlags raises flags in bulk. Index checks cover channel and station
 * members, and equality is tested on copies. ReadGasField and GasField convert one channel to and
 * from a 25-character field.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "record/cls_instrument.h"
#include "base/value_formats.h"
#include "record/gas_field.h"

using kv::clsInstrument;

// Identity strings become dashes at their widths: 20 for the serial number and 16 for the others.
// Thresholds and GasPoint return to -101 and CalLimit to 1. The channel is disabled, and the send
// flags return to true.
TEST(Record, ClearDatasResetsValuesAndClearsEveryFlag) {
  clsInstrument r;
  r.setSerialNo("ABC");
  r.setWarning(0, 5.0f);
  r.setStationList(3, "X");
  r.setLS_Name(1, "user");
  r.setCalLimit(90);
  r.setsendA1(false);
  r.setSpecNo("KEEP");
  r.setConfirmation(1);
  r.ClearDatas();

  EXPECT_FALSE(r.AnyChangeFlag());
  EXPECT_EQ(r.SerialNo(), std::string(20, '-'));
  EXPECT_EQ(r.UserID(), std::string(16, '-'));
  EXPECT_EQ(r.StationID(), std::string(16, '-'));
  EXPECT_EQ(r.StationList(3), std::string(16, '-'));
  EXPECT_EQ(r.Warning(0), -101.0f);
  EXPECT_EQ(r.CalLimit(), 1);
  EXPECT_FALSE(r.GasEnabled(0));
  EXPECT_EQ(r.GasPoint(0), -101);
  EXPECT_TRUE(r.sendA1() && r.sendGJ() && r.sendSA());
  // Values without a reset value survive.
  EXPECT_EQ(r.SpecNo(), "KEEP");
  EXPECT_EQ(r.Confirmation(), 1);
}

// Each flag-list macro expands the given macro once per flag. Every flag in the lists is set and
// later checked without being named by hand. Channel flags are tried on channel 0 only.
TEST(Record, ClearDatasClearsEveryChangeFlag) {
  clsInstrument r;
#define KV_SET_FLAG(name) r.set##name(true);
  KV_SCALAR_FLAGS(KV_SET_FLAG)
#undef KV_SET_FLAG
#define KV_SET_CH_FLAG(name, range) r.set##name(0, true);
  KV_CHANNEL_FLAGS(KV_SET_CH_FLAG)
#undef KV_SET_CH_FLAG
  for (int i = 0; i < clsInstrument::kStations; ++i) r.setChange_StationList(i, true);
  for (int i = 0; i < clsInstrument::kUserEntries; ++i) r.setChange_LSData(i, true);
  r.ClearDatas();

#define KV_CHECK_FLAG(name) EXPECT_FALSE(r.name()) << #name;
  KV_SCALAR_FLAGS(KV_CHECK_FLAG)
#undef KV_CHECK_FLAG
#define KV_CHECK_CH_FLAG(name, range) EXPECT_FALSE(r.name(0)) << #name;
  KV_CHANNEL_FLAGS(KV_CHECK_CH_FLAG)
#undef KV_CHECK_CH_FLAG
  EXPECT_FALSE(r.AnyChangeFlag());
}

// A setter raises only its own entry's flag, so LS entry 1 stays clear. The second record shows
// that names, the ROM number and gas names set no flag.
TEST(Record, SettersMarkTheirFlags) {
  clsInstrument r;
  r.setWarning(0, 5.0f);
  EXPECT_TRUE(r.Change_Warn(0));
  r.setIntervals(60);
  EXPECT_TRUE(r.Change_Interval());
  r.setHcMode(1);
  EXPECT_TRUE(r.Change_HCMode());
  r.setLS_Linear2_d(0, 1.5);
  EXPECT_TRUE(r.Change_LSData(0));
  EXPECT_FALSE(r.Change_LSData(1));
  r.setStationList(200, "TANK");
  EXPECT_TRUE(r.Change_StationList(200));

  clsInstrument fresh;
  fresh.setLI_Name(30, "CO");
  fresh.setRomNumber(7);
  fresh.setGasName(0, "CO");
  EXPECT_FALSE(fresh.AnyChangeFlag());
}

// The first argument raises the general flags but leaves out identity, dummy serial, station list,
// flow level and pressure offset. Channel 0 flags follow their send flags, while channel 1's stay
// off.
TEST(Record, SetChangeFlagsForAFullWriteKeepsIdentityFlagsOff) {
  clsInstrument r;
  r.setWarning(1, 3.0f);
  r.setChange_Warn(1, false);
  r.setsendA2(false);
  r.SetChangeFlags(true, false);

  EXPECT_FALSE(r.Change_SerialNo());
  EXPECT_FALSE(r.Change_StationID());
  EXPECT_FALSE(r.Change_UserID());
  EXPECT_FALSE(r.Change_DummySerial());
  for (int i = 0; i < 256; ++i) ASSERT_FALSE(r.Change_StationList(i)) << i;
  EXPECT_TRUE(r.Change_SpecNo());
  EXPECT_TRUE(r.Change_BuzzerType());
  EXPECT_TRUE(r.Change_LSData(0) && r.Change_LSData(1));
  EXPECT_TRUE(r.Change_Warn(0));
  EXPECT_FALSE(r.Change_Alarm(0));  // its send flag is off
  EXPECT_TRUE(r.Change_OverScale(0));
  EXPECT_FALSE(r.Change_Warn(1));   // channel 1 untouched
  EXPECT_FALSE(r.Change_FlowLevel());
  EXPECT_FALSE(r.Change_pressOffset());

  // The second argument raises the identity and station flags instead. The dummy serial flag stays
  // off in both calls.
  r.SetChangeFlags(false, true);
  EXPECT_TRUE(r.Change_SerialNo() && r.Change_StationList(255));
  EXPECT_FALSE(r.Change_DummySerial());
  EXPECT_FALSE(r.Change_SpecNo());
}

// A new record's stations hold sixteen dashes; a station given exactly that
// text again is the same as one never set, anything else differs from it,
// also after copying, whatever the station held before.
TEST(Record, StationNamesCompareByTheirText) {
  const clsInstrument fresh;
  const std::string dashes(16, '-');
  struct Case {
    std::vector<std::string> names;  // set in turn on station 5
    bool equalsFresh;
  };
  const Case cases[] = {
      {{dashes}, true},
      {{"TANK"}, false},
      {{"TANK", dashes}, true},
      {{dashes, "TANK"}, false},
      {{std::string(15, '-')}, false},
      {{std::string(17, '-')}, false},
      {{""}, false},
      {{"A LONG STATION NAME OVER SIXTEEN", dashes}, true},
  };
  // Each case sets its names in turn on station 5 of a new record.
  for (const Case& c : cases) {
    clsInstrument r;
    for (const std::string& name : c.names) r.setStationList(5, name);
    EXPECT_TRUE(r.Change_StationList(5));
    // The flag is cleared to match fresh, so the station text is what the comparison tests.
    r.setChange_StationList(5, false);
    const clsInstrument copy = r;
    EXPECT_EQ(r == fresh, c.equalsFresh) << c.names.back();
    EXPECT_EQ(copy == fresh, c.equalsFresh) << c.names.back();
    EXPECT_EQ(copy.StationList(5), c.names.back());
    EXPECT_EQ(copy.StationList(4), dashes);
    // ClearDatas on the copy makes it equal to a fresh record, whatever station text it held.
    clsInstrument cleared = copy;
    cleared.ClearDatas();
    EXPECT_TRUE(cleared == fresh) << c.names.back();
  }
}

// Out-of-range indexes on channel values, limit, LI names, LS points and analog values throw
// std::out_of_range. The last valid analog index is 8.
TEST(Record, IndexRules) {
  clsInstrument r;
  EXPECT_THROW(r.setWarning(2, 1.0f), std::out_of_range);
  EXPECT_THROW((void)r.LimitValue(2), std::out_of_range);
  EXPECT_THROW((void)r.LI_Name(31), std::out_of_range);
  EXPECT_THROW(r.setLS_Point(2, 1), std::out_of_range);
  EXPECT_THROW((void)r.AnalogValue(9), std::out_of_range);
  EXPECT_NO_THROW((void)r.AnalogValue(8));

  // The gas name and station setters ignore these indexes without throwing. The getters return an
  // empty string, and no flag is raised.
  r.setGasName(1, "NH3");
  EXPECT_EQ(r.GasName(1), "");
  EXPECT_FALSE(r.AnyChangeFlag());
  r.setStationList(256, "X");
  EXPECT_EQ(r.StationList(256), "");
  EXPECT_FALSE(r.Change_StationList(256));
  r.setWarning(1, 4.0f);
  EXPECT_EQ(r.Warning(1), 4.0f);
  // The values take channel 1; their flags, like every channel flag, only channel 0.
  EXPECT_FALSE(r.Change_Warn(1));
  EXPECT_FALSE(r.Change_Twa(2));
  EXPECT_FALSE(r.AnyChangeFlag());
}

// Reading a field and writing it back gives the same 25 characters. Dashes disable the channel,
// and a disabled channel writes as asterisks.
TEST(GasField, RoundTripsAChannel) {
  clsInstrument r;
  kv::ReadGasField("H2S        100.0  0.5ppm ", r, 0);
  EXPECT_EQ(kv::GasField(r, 0), "H2S        100.0  0.5ppm ");
  kv::ReadGasField(std::string(25, '-'), r, 0);
  EXPECT_FALSE(r.GasEnabled(0));
  EXPECT_EQ(kv::GasField(r, 0), std::string(25, '*'));
}

// A letter in a number, a negative value and a value too large all throw ConversionError. The
// record stays equal to its earlier copy.
TEST(GasField, NonNumericFieldThrowsAndLeavesTheChannel) {
  clsInstrument r;
  kv::ReadGasField("H2S        100.0  0.5ppm ", r, 0);
  const clsInstrument before = r;
  EXPECT_THROW(kv::ReadGasField("CO         1x0.0  0.5ppm ", r, 0), kv::ConversionError);
  EXPECT_THROW(kv::ReadGasField("CO         -10.0  0.5ppm ", r, 0), kv::ConversionError);
  EXPECT_THROW(kv::ReadGasField("CO          9e99  0.5ppm ", r, 0), kv::ConversionError);
  EXPECT_TRUE(r == before);
}
