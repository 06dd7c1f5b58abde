#include "app/gas_table.h"

#include <gtest/gtest.h>

#include <string>

using kv::app::GasTable;

namespace {

constexpr int kUser = GasTable::kUserRow;

kv::clsInstrument Record() {
  kv::clsInstrument r;
  for (int i = 1; i <= 30; ++i) {
    r.setLI_Name(i, "LIB" + std::to_string(i));
    r.setLI_FullScale(i, 100.0f);
    r.setLI_Digit(i, 1.0f);
    r.setLI_Point(i, 0);
    r.setLI_Unit(i, "%LEL");
    r.setLI_elem_vol(i, 1200);
    r.setLI_Linear1_c(i, 1.0);
  }
  r.setLI_Name(2, "METHANE");
  r.setLI_Name(17, "PROPANE");
  for (int i = 0; i < 2; ++i) {
    r.setLS_Name(i, "USER");
    r.setLS_FullScale(i, 50.0f);
    r.setLS_Digit(i, 0.5f);
    r.setLS_Point(i, 1);
    r.setLS_Unit(i, "%LEL");
    r.setLS_elem_vol(i, 2000);
    r.setLS_Ratio(i, 1.5f);
    r.setLS_Linear1_c(i, 1.0);
    r.setLS_Linear2_c(i, 2.0);
    r.setLS_Linear2_d(i, -0.125);
  }
  r.ClearChangeFlags();
  return r;
}

TEST(GasTable, ShowsTheLibraryAndTheUserEntries) {
  const GasTable t(Record());
  EXPECT_EQ(t.Cell(0, 0), "No");
  EXPECT_EQ(t.Cell(0, 1), "Name");
  EXPECT_EQ(t.Cell(0, 28), "(d)");
  EXPECT_EQ(t.Cell(2, 0), "2");
  EXPECT_EQ(t.Cell(2, 1), "METHANE");
  EXPECT_EQ(t.Cell(2, 15), "PROPANE");  // entry 17 beside entry 2
  EXPECT_EQ(t.Cell(1, 2), "100");
  EXPECT_EQ(t.Cell(1, 9), "1.00000000");
  EXPECT_EQ(t.Cell(kUser, 0), "201");
  EXPECT_EQ(t.Cell(kUser, 1), "USER");
  EXPECT_EQ(t.Cell(kUser, 2), "50.0");
  EXPECT_EQ(t.Cell(kUser, 3), "0.5");
  EXPECT_EQ(t.Cell(kUser, 5), "2000");
  EXPECT_EQ(t.Cell(kUser, 6), "1.5");
  EXPECT_EQ(t.Cell(kUser, 14), "-0.12500000");
  EXPECT_FALSE(GasTable::Editable(1, 2));
  EXPECT_FALSE(GasTable::Editable(15, 28));
  EXPECT_FALSE(GasTable::Editable(kUser, 0));
  EXPECT_FALSE(GasTable::Editable(0, 3));
  EXPECT_TRUE(GasTable::Editable(kUser, 28));
  EXPECT_TRUE(GasTable::Library(15, 1));
  EXPECT_TRUE(t.Valid());
}

TEST(GasTable, EditsAreCheckedAndRewrittenByColumn) {
  struct Case {
    int column;
    const char* text;
    bool accepted;
    const char* shown;
  } cases[] = {
      {5, "1.6", true, "2"},        {5, "2.5", true, "2"},   {5, "70000", false, ""}, {5, "0", false, ""},
      {5, "65535", true, "65535"},  {5, "abc", false, ""},   {19, "1", true, "1"},
      {2, "75.25", true, "75.3"},   {2, "x", false, ""},     {2, "", false, ""},      {16, "1e3", true, "1000.0"},
      {3, "0", false, ""},          {3, "-1", false, ""},    {3, "0.0", false, ""},   {3, "abc", false, ""},
      {3, "0.004", true, "0.004"},  {3, "0.0000000001", false, ""},
      {6, "2.5", true, "2"},        {6, "3.5", true, "4"},   {6, "ratio", false, ""}, {20, "-7", true, "-7"},
      {4, "ppm", true, "ppm"},      {4, " vol% ", true, "vol%"}, {4, "mg", false, ""},
      {7, "1.5", true, "1.50000000"}, {7, "junk", true, "0.00000000"}, {28, "-2e-3", true, "-0.00200000"},
      {1, "MY GAS", true, "MY GAS"},  {1, "ABCDEFGHIJK", true, "ABCDEFGHIJK"}, {1, "ABCDEFGHIJKL", false, ""},
      {1, "BAD*", false, ""},       {1, " METHANE ", false, ""}, {15, "PROPANE", false, ""},
      {1, "PROPANE", false, ""},    {15, "LIB30", false, ""},    {1, "methane", true, "methane"},
  };
  for (const auto& c : cases) {
    GasTable t(Record());
    const std::string before = t.Cell(kUser, c.column);
    const auto result = t.Edit(c.column, c.text);
    EXPECT_EQ(result.accepted, c.accepted) << c.column << " \"" << c.text << "\"";
    EXPECT_EQ(t.Cell(kUser, c.column), c.accepted ? std::string(c.shown) : before)
        << c.column << " \"" << c.text << "\"";
    if (!c.accepted) {
      EXPECT_FALSE(result.reason.empty()) << c.column << " \"" << c.text << "\"";
    }
  }
}

TEST(GasTable, LibraryRowsAreNeverEdited) {
  GasTable t(Record());
  EXPECT_FALSE(t.Edit(0, "7").accepted);
  EXPECT_EQ(t.Cell(kUser, 0), "201");
}

TEST(GasTable, BothUserEntriesCarryOneName) {
  GasTable t(Record());
  ASSERT_TRUE(t.Edit(15, "HEXANE").accepted);
  EXPECT_EQ(t.Cell(kUser, 1), "HEXANE");
  kv::clsInstrument r = Record();
  t.ApplyTo(r);
  EXPECT_EQ(r.LS_Name(0), "HEXANE");
  EXPECT_EQ(r.LS_Name(1), "HEXANE");
}

TEST(GasTable, ADigitSetsTheDecimalsOfTheFullScale) {
  GasTable t(Record());
  ASSERT_TRUE(t.Edit(3, "0.05").accepted);
  EXPECT_EQ(t.Cell(kUser, 3), "0.05");
  EXPECT_EQ(t.Cell(kUser, 2), "50.00");
  EXPECT_EQ(t.Cell(kUser, 16), "50.0");  // the other entry keeps its own
  ASSERT_TRUE(t.Edit(2, "12.345").accepted);
  EXPECT_EQ(t.Cell(kUser, 2), "12.35");
  kv::clsInstrument r = Record();
  t.ApplyTo(r);
  EXPECT_EQ(r.LS_Point(0), 2);
  EXPECT_FLOAT_EQ(r.LS_Digit(0), 0.05f);
  EXPECT_FLOAT_EQ(r.LS_FullScale(0), 12.35f);
  EXPECT_TRUE(r.Change_LSData(0));
  EXPECT_FALSE(r.Change_LSData(1));
}

TEST(GasTable, TheFirstRangeWithoutCoefficientsIsRed) {
  GasTable t(Record());
  // Right entry, range 1: bad, but not shown while the left one is bad too.
  for (int c : {23}) ASSERT_TRUE(t.Edit(c, "0").accepted);
  EXPECT_EQ(t.FirstRed(), 21);
  for (int c : {9}) ASSERT_TRUE(t.Edit(c, "0").accepted);
  for (int c = 7; c <= 27; ++c) EXPECT_EQ(t.Red(kUser, c), c >= 7 && c <= 9) << c;
  ASSERT_TRUE(t.Edit(7, "0.001").accepted);
  for (int c = 7; c <= 27; ++c) EXPECT_EQ(t.Red(kUser, c), c >= 21 && c <= 23) << c;
  ASSERT_TRUE(t.Edit(22, "1").accepted);
  EXPECT_TRUE(t.Valid());
  // The constant alone does not make a range.
  ASSERT_TRUE(t.Edit(13, "0").accepted);
  ASSERT_TRUE(t.Edit(14, "5").accepted);
  EXPECT_EQ(t.FirstRed(), 11);
}

TEST(GasTable, ApplyWritesOnlyWhatDiffers) {
  GasTable t(Record());
  kv::clsInstrument r = Record();
  t.ApplyTo(r);
  EXPECT_EQ(r, Record());
  ASSERT_TRUE(t.Edit(24, "0.25").accepted);
  ASSERT_TRUE(t.Edit(19, "3000").accepted);
  ASSERT_TRUE(t.Edit(18, "ppm").accepted);
  t.ApplyTo(r);
  EXPECT_DOUBLE_EQ(r.LS_Linear1_d(1), 0.25);
  EXPECT_EQ(r.LS_elem_vol(1), 3000);
  EXPECT_EQ(r.LS_Unit(1), "ppm");
  EXPECT_TRUE(r.Change_LSData(1));
  EXPECT_FALSE(r.Change_LSData(0));
}

}  // namespace
