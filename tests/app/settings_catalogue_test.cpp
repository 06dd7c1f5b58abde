// Every row of the settings catalogue, taken through the write, a full read
// and the command-sequence file against the virtual monitor, which keeps
// tables of its own: a row whose notation, order or flags the host gets
// wrong comes back with another value.
#include "record/settings_catalogue.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/value_formats.h"
#include "files/seq_file.h"
#include "link/sim_rig.h"
#include "support/test_files.h"

namespace {

using kv::clsInstrument;
using kv::CommandField;
using kv::CommandRow;

constexpr int kStation = 7;

// A number the row's notations could confuse if the catalogue had one
// wrong: 28 is "28" in decimal and "1C" in hexadecimal. Chosen from the
// monitor's own rules, not from the catalogue: the switches take only 0 and
// 1 (the file reads the buzzer volume so), and "XB", written in decimal and
// read back in hexadecimal, comes back whole only for 0..9.
int32_t OtherNumber(std::string_view key, int32_t old) {
  for (std::string_view k : {"SD", "SJ", "SG", "JT"})
    if (key == k) return old == 1 ? 0 : 1;
  if (key == "XB") return old == 9 ? 8 : 9;
  return old == 28 ? 29 : 28;
}

// A value other than the record's for each field of the row.
void ChangeRow(const CommandRow& row, clsInstrument& r) {
  if (row.perStation) {
    r.setStationList(kStation, "CAT STATION " + std::to_string(kStation));
    return;
  }
  if (row.write == kv::Notation::Gas25) {
    row.fields[0].setText(r, "CO         500.0  1.0ppm ");
    return;
  }
  for (int i = 0; i < row.fieldCount(); ++i) {
    const CommandField& f = row.fields[static_cast<std::size_t>(i)];
    if (f.setNumber)
      f.setNumber(r, OtherNumber(row.key, f.number(r)));
    else if (f.setLevel)
      f.setLevel(r, f.level(r) + 1.0f);
    else if (row.write == kv::Notation::AsIs)
      f.setText(r, f.text(r) == "1" ? "2" : "1");
    else
      f.setText(r, "CAT " + std::string(row.key));
  }
}

// The row's values as the notation it is written in shows them.
std::string RowText(const CommandRow& row, const clsInstrument& r) {
  if (row.perStation) return r.StationList(kStation);
  return kv::WritePayload(row, r);
}

bool HasValues(const CommandRow& row) {
  return row.perStation || (row.fieldCount() > 0 && (row.fields[0].setNumber || row.fields[0].setText ||
                                                      row.fields[0].setLevel));
}

TEST(SettingsCatalogue, EveryRowRoundTripsThroughWriteReadAndTheFile) {
  kvtest::TempFolder folder;
  int rows = 0;
  for (const CommandRow& row : kv::Catalogue()) {
    if (row.writeGroup == 0 && row.fileLine == 0) continue;
    SCOPED_TRACE(std::string(row.key) + (row.perStation ? " (station)" : "") + std::string(row.selector));
    ASSERT_TRUE(HasValues(row));
    ++rows;

    kvtest::SimRig rig;
    ASSERT_TRUE(rig.connect());
    clsInstrument record;
    ASSERT_TRUE(rig.link.GetInstrument(&record));
    // The full read does not read the O2 alarm setting: start from the monitor's.
    if (row.readSlot < 0) record.setAlarmO2(static_cast<int16_t>(rig.device().AlarmO2));
    const std::string asRead = RowText(row, record);
    ChangeRow(row, record);
    const std::string changed = RowText(row, record);
    ASSERT_NE(changed, asRead);

    if (row.writeGroup > 0) {
      ASSERT_TRUE(rig.link.SetInstrument(&record));
      clsInstrument back;
      if (row.readSlot >= 0) {
        ASSERT_TRUE(rig.link.GetInstrument(&back));
        EXPECT_EQ(RowText(row, back), changed);
        EXPECT_FALSE(kv::AnyFlagOn(row, back));
      } else {
        // Not read by the full read: the monitor's own value tells.
        ASSERT_EQ(row.key, "AT");
        EXPECT_EQ(std::to_string(rig.device().AlarmO2), changed);
      }
    }

    if (row.fileLine > 0) {
      const auto path = folder.path() / (std::string(row.key) + ".seq");
      ASSERT_EQ(kv::SaveConfig(record, path), "");
      clsInstrument loaded;
      ASSERT_EQ(kv::LoadConfig(loaded, path), "");
      EXPECT_EQ(RowText(row, loaded), changed);
    }
  }
  EXPECT_GT(rows, 0);
}

// The write's order, written out: a group number wrong in the catalogue, or
// a flag a full write leaves unmarked, shows here.
TEST(SettingsCatalogue, AFullWriteSendsTheGroupsInTheMonitorsOrder) {
  kvtest::SimRig rig;
  ASSERT_TRUE(rig.connect());
  clsInstrument record;
  ASSERT_TRUE(rig.link.GetInstrument(&record));
  record.SetChangeFlags(true, false);
  rig.monitor.clearRequests();
  ASSERT_TRUE(rig.link.SetInstrument(&record));
  const std::vector<std::string> sent = rig.sent();
  const std::vector<std::string> expected = {
      "BS,W,STD-01    ", "GJ,W,H2S        100.0  0.5ppm ", "AP,W,1", "SD,W,0", "SM,W,0", "XB,W,1", "XW,W,1",
      "XT,W,001E",       "UQ,W,1",       "AM,W,1",           "BU,W,2,3,1,1", "AF,W,1",    "AT,W,1",
      "A1,W,  5.0",      "A2,W, 10.0",   "SA,W, 25.0",       "AS,W, 15.0",   "AW,W,  5.0", "SC,W,005A",
      "XP,W,012C",       "UJ,W,0",       "SJ,W,0",           "SG,W,1",       "JT,W,1",     "DW,W,",
  };
  EXPECT_EQ(sent, expected);
}

}  // namespace
