/*
 * Tests the detail settings dialog. DetailSettings copies a caller record and exposes rows as text
 * through Value, Label, Choices and SetValue, plus the Stations() and Gas() grids. Accept checks
 * every edit first. If all pass, it copies only real changes back with their change flags, and its
 * result tests false. Otherwise it reports the tab, row, column and message, and the caller is
 * left untouched. Caller() leaves two marks set after clearing the flags, so tests can see that
 * Accept keeps marks it did not make.
 */
#include "app/detail_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/update_preview.h"
#include "base/texts.h"

using kv::app::DetailSettings;

namespace {

// A record as a read leaves it, with a few flags already set by other edits.
kv::clsInstrument Caller() {
  // The values are set first and the flags are cleared. Only the warning and flow level marks set
  // afterwards stand, like edits made in another window.
  kv::clsInstrument r;
  r.setSpecNo("SPEC-01");
  r.setAlarmMode(1);
  r.setCalLimit(90);
  r.setLcdBackLight(30);
  r.setBumpTime(2);
  r.setBumpThreshold(3);
  r.setBumpFailCalTime(1);
  r.setStationList(3, "GATE 4");
  r.setLS_Name(0, "USERGAS");
  r.setLS_Linear1_c(0, 1.0);
  r.setLS_Linear2_c(0, 1.0);
  r.setLS_Linear1_c(1, 1.0);
  r.setLS_Linear2_c(1, 1.0);
  r.setFlowLevel(300);
  r.ClearChangeFlags();
  // Left over from edits in the main window.
  r.setWarning(0, 10.0f);
  r.setChange_FlowLevel(true);
  return r;
}

TEST(DetailSettings, OkWithoutEditsLeavesTheCallerAsItWas) {
  // Both states of the flow flag must come through an Accept with no edits unchanged. This shows
  // Accept does not rewrite the flags of rows nobody touched.
  for (bool flowFlag : {true, false}) {
    kv::clsInstrument caller = Caller();
    caller.setChange_FlowLevel(flowFlag);
    const kv::clsInstrument before = caller;
    DetailSettings dialog(caller);
    EXPECT_FALSE(dialog.Accept(caller));
    EXPECT_EQ(caller, before) << "flow flag " << flowFlag;
  }
}

// Choice rows show the text of the stored index, so bump time 2 shows as 60, threshold 3 as 35 and
// fail time 1 as 120. Digit rows show the number itself. FillOrder lists 17 rows.
TEST(DetailSettings, RowsShowTheRecord) {
  DetailSettings d(Caller());
  EXPECT_EQ(d.Value(DetailSettings::kSpecNoRow), "SPEC-01");
  EXPECT_EQ(d.Value(2), kv::LoadText(8006));
  EXPECT_EQ(d.Value(4), "90");
  EXPECT_EQ(d.Value(8), "30");
  EXPECT_EQ(d.Value(10), "60");
  EXPECT_EQ(d.Value(11), "35");
  EXPECT_EQ(d.Value(12), "120");
  EXPECT_EQ(d.Label(4), kv::LoadText(8007));
  EXPECT_FALSE(DetailSettings::Editable(DetailSettings::kSpecNoRow));
  EXPECT_EQ(DetailSettings::FillOrder().size(), 17u);
}

// SetValue takes the text of a choice, and Accept stores that text's index in its list. For
// example, row 12 "180" stores 2 and "60" stores 0. Each case reads back its own field through
// get.
TEST(DetailSettings, ChoiceTextsMapToTheStoredIndex) {
  struct Case {
    int row;
    std::string text;
    int16_t (*get)(const kv::clsInstrument&);
    int16_t value;
  } cases[] = {
      {11, "50", [](const kv::clsInstrument& r) { return r.BumpThreshold(); }, 5},
      {10, "180", [](const kv::clsInstrument& r) { return r.BumpTime(); }, 5},
      {12, "180", [](const kv::clsInstrument& r) { return r.BumpFailCalTime(); }, 2},
      {12, "60", [](const kv::clsInstrument& r) { return r.BumpFailCalTime(); }, 0},
      {2, kv::LoadText(8005), [](const kv::clsInstrument& r) { return r.AlarmMode(); }, 0},
      {6, kv::LoadText(8013), [](const kv::clsInstrument& r) { return r.CalCheck(); }, 1},
      {6, kv::LoadText(8014), [](const kv::clsInstrument& r) { return r.CalCheck(); }, 2},
      {17, "SMALL", [](const kv::clsInstrument& r) { return r.BuzzerType(); }, 0},
      {3, "On", [](const kv::clsInstrument& r) { return r.LogOverWrite(); }, 1},
      {14, "On", [](const kv::clsInstrument& r) { return r.AutoZero(); }, 1},
      {7, "Off", [](const kv::clsInstrument& r) { return r.autoBackLight(); }, 0},
  };
  for (const auto& c : cases) {
    kv::clsInstrument caller = Caller();
    DetailSettings d(caller);
    ASSERT_TRUE(d.SetValue(c.row, c.text).accepted) << c.row << " " << c.text;
    EXPECT_FALSE(d.Accept(caller));
    EXPECT_EQ(c.get(caller), c.value) << "row " << c.row << " " << c.text;
  }
}

// A choice row is marked only when its final index differs. Row 11 goes to "10" and back to "35",
// its stored index 3, so it gets no flag. Alarm mode goes from 1 to 0 and is marked.
TEST(DetailSettings, OnlyARealChangeIsMarked) {
  kv::clsInstrument caller = Caller();
  DetailSettings d(caller);
  ASSERT_TRUE(d.SetValue(11, "10").accepted);
  ASSERT_TRUE(d.SetValue(11, "35").accepted);  // back to what it was
  ASSERT_TRUE(d.SetValue(2, kv::LoadText(8005)).accepted);
  EXPECT_FALSE(d.Accept(caller));
  EXPECT_FALSE(caller.Change_BumpThreshold());
  EXPECT_TRUE(caller.Change_AlarmMode());
  EXPECT_EQ(caller.AlarmMode(), 0);
}

// A digit row that is typed again is marked even with the same value, unlike the choice row above,
// while rows nobody typed in stay unmarked.
TEST(DetailSettings, RetypingTheCalibrationLimitMarksIt) {
  kv::clsInstrument caller = Caller();
  DetailSettings d(caller);
  ASSERT_TRUE(d.SetValue(4, "90").accepted);
  EXPECT_FALSE(d.Accept(caller));
  EXPECT_TRUE(caller.Change_CalLimit());
  EXPECT_EQ(caller.CalLimit(), 90);
  EXPECT_FALSE(caller.Change_LcdBackLight());
}

// Row 4 takes 1 to 365 and row 8 takes 1 to 255. Leading zeros are accepted at any length, but a
// value too large to read is refused. A refusal keeps the shown text and gives a reason.
// TypedTextOk filters keystrokes: digits only on row 4, anything on choice row 2.
TEST(DetailSettings, DigitRowsTakeWholeNumbersInRangeOnly) {
  struct Case {
    int row;
    const char* text;
    bool accepted;
  } cases[] = {
      {4, "1", true},    {4, "365", true},  {4, "007", true}, {4, "0", false},
      {4, "366", false}, {4, "12a", false}, {4, "", false},   {4, "   ", false},
      {4, "-5", false},  {4, "1.5", false}, {4, "99999999999999999999", false},
      {4, "000000000000000000365", true},   {8, "255", true}, {8, "256", false},
      {8, "0", false},   {8, "65536", false},
  };
  for (const auto& c : cases) {
    DetailSettings d(Caller());
    const std::string before = d.Value(c.row);
    const auto result = d.SetValue(c.row, c.text);
    EXPECT_EQ(result.accepted, c.accepted) << c.row << " \"" << c.text << "\"";
    if (!c.accepted) {
      EXPECT_EQ(d.Value(c.row), before);
      EXPECT_FALSE(result.reason.empty());
    }
  }
  kv::clsInstrument caller = Caller();
  DetailSettings d(caller);
  ASSERT_TRUE(d.SetValue(4, "007").accepted);
  ASSERT_TRUE(d.SetValue(8, "255").accepted);
  EXPECT_FALSE(d.Accept(caller));
  // "007" is stored as 7.
  EXPECT_EQ(caller.CalLimit(), 7);
  EXPECT_EQ(caller.LcdBackLight(), 255);
  EXPECT_TRUE(DetailSettings::TypedTextOk(4, "12"));
  EXPECT_FALSE(DetailSettings::TypedTextOk(4, "1a"));
  EXPECT_TRUE(DetailSettings::TypedTextOk(2, "x"));
}

// A stored value outside its list is shown through text 5583 with the value and added as an extra
// choice, so row 10 has 7 choices against row 11's 6. Picking that choice again keeps the record
// as it was. An untouched off-list value (AutoZero 2) stays unmarked.
TEST(DetailSettings, AValueOutsideItsListIsShownMarkedAndKept) {
  kv::clsInstrument caller = Caller();
  caller.setBumpTime(7);
  caller.setAutoZero(2);
  caller.ClearChangeFlags();
  const kv::clsInstrument before = caller;
  {
    DetailSettings d(caller);
    const std::string marked = kv::LoadText(5583, {"7"});
    EXPECT_EQ(d.Value(10), marked);
    EXPECT_EQ(d.Choices(10).back(), marked);
    EXPECT_EQ(d.Choices(10).size(), 7u);
    EXPECT_EQ(d.Choices(11).size(), 6u);
    ASSERT_TRUE(d.SetValue(10, marked).accepted);  // picked again: still kept
    EXPECT_FALSE(d.Accept(caller));
    EXPECT_EQ(caller, before);
  }
  DetailSettings d(caller);
  ASSERT_TRUE(d.SetValue(10, "30").accepted);
  // "31" is not in row 10's list, so it is refused, and the earlier "30" (index 0) stands.
  EXPECT_FALSE(d.SetValue(10, "31").accepted);
  EXPECT_FALSE(d.Accept(caller));
  EXPECT_EQ(caller.BumpTime(), 0);
  EXPECT_TRUE(caller.Change_BumpTime());
  EXPECT_EQ(caller.AutoZero(), 2);
  EXPECT_FALSE(caller.Change_AutoZero());
}

// Only the station and user gas entry that were edited get flags. Untouched rows stay unmarked,
// and the warning flag from Caller() survives.
TEST(DetailSettings, EditsGoBackMarkedAndNothingElse) {
  kv::clsInstrument caller = Caller();
  DetailSettings d(caller);
  d.Stations().SetName(7, "NEW NAME");
  ASSERT_TRUE(d.Gas().Edit(6, "3").accepted);  // ratio of user entry 0
  EXPECT_FALSE(d.Accept(caller));
  EXPECT_EQ(caller.StationList(7), "NEW NAME");
  EXPECT_TRUE(caller.Change_StationList(7));
  EXPECT_FALSE(caller.Change_StationList(3));
  EXPECT_EQ(caller.LS_Ratio(0), 3.0f);
  EXPECT_TRUE(caller.Change_LSData(0));
  EXPECT_FALSE(caller.Change_LSData(1));
  EXPECT_FALSE(caller.Change_AlarmMode());
  EXPECT_TRUE(caller.Change_Warn(0));  // as it was
}

// No command carries the user gas entries: an Update after editing only them
// has nothing new to write.
TEST(DetailSettings, UserGasEditsAreNotCountedAsWritten) {
  kv::clsInstrument caller = Caller();
  const kv::clsInstrument lastRead = caller;
  DetailSettings d(caller);
  // Both entry 0 and entry 1 end up flagged, as the assertion below requires.
  ASSERT_TRUE(d.Gas().Edit(1, "NEWGAS").accepted);
  ASSERT_TRUE(d.Gas().Edit(19, "2500").accepted);
  EXPECT_FALSE(d.Accept(caller));
  ASSERT_TRUE(caller.Change_LSData(0) && caller.Change_LSData(1));
  // The preview, taken against the last read, counts no changed setting, and no line shows the new
  // name.
  const auto preview = kv::app::PreviewUpdate(caller, false, &lastRead);
  EXPECT_EQ(preview.changedCount(), 0);
  for (const auto& line : preview.lines) EXPECT_EQ(line.after.find("NEWGAS"), std::string::npos) << line.setting;
}

// Stations are checked before the gas grid, and row 40 is reported though row 90 is bad too. While
// any check fails, nothing is copied, not even the valid alarm mode edit. Once both grids pass,
// every pending edit lands together.
TEST(DetailSettings, AFailedCheckNamesTheTabAndCellAndCopiesNothing) {
  kv::clsInstrument caller = Caller();
  const kv::clsInstrument before = caller;
  DetailSettings d(caller);
  ASSERT_TRUE(d.SetValue(2, kv::LoadText(8005)).accepted);
  d.Stations().SetName(40, "BAD*NAME");
  d.Stations().SetName(90, "ALSO BAD*");
  auto p = d.Accept(caller);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.tab, DetailSettings::kStationTab);
  EXPECT_EQ(p.row, 40);
  EXPECT_EQ(p.text, kv::LoadText(8056, {kv::LoadText(8038)}));
  EXPECT_EQ(caller, before);

  d.Stations().SetName(40, "GOOD");
  d.Stations().SetName(90, "GOOD TOO");
  for (int c : {7, 8, 9}) ASSERT_TRUE(d.Gas().Edit(c, "0").accepted);
  p = d.Accept(caller);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.tab, DetailSettings::kParameterTab);
  EXPECT_EQ(p.row, kv::app::GasTable::kUserRow);
  EXPECT_EQ(p.column, 7);
  EXPECT_EQ(p.text, kv::LoadText(8056, {kv::LoadText(5578)}));
  EXPECT_EQ(caller, before);

  ASSERT_TRUE(d.Gas().Edit(9, "0.5").accepted);
  EXPECT_FALSE(d.Accept(caller));
  EXPECT_EQ(caller.AlarmMode(), 0);
  EXPECT_EQ(caller.StationList(40), "GOOD");
}

TEST(DetailSettings, TheImproperDataMessageNamesTheGridInEnglishInBothLanguages) {
  struct Case {
    kv::Language lang;
    bool badStation;  // else a bad gas table range
    const char* grid;
  };
  const Case cases[] = {{kv::Language::English, true, "Station List"},
                        {kv::Language::Japanese, true, "Station List"},
                        {kv::Language::English, false, "HC Gas Table"},
                        {kv::Language::Japanese, false, "HC Gas Table"}};
  // The destructor restores English even when an ASSERT leaves the loop early.
  struct English {
    ~English() { kv::SetLanguage(kv::Language::English); }
  } restore;
  for (const Case& c : cases) {
    kv::SetLanguage(c.lang);
    kv::clsInstrument caller = Caller();
    DetailSettings d(caller);
    if (c.badStation)
      d.Stations().SetName(40, "BAD*NAME");
    else
      for (int col : {7, 8, 9}) ASSERT_TRUE(d.Gas().Edit(col, "0").accepted);
    const auto p = d.Accept(caller);
    ASSERT_TRUE(p);
    // The message follows the language; the grid's name does not.
    EXPECT_EQ(p.text, kv::LoadText(8056, {c.grid})) << c.grid;
  }
}

}  // namespace
