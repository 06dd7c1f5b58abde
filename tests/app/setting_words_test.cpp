// Settings in the windows' words, in the program's language.
#include "app/setting_words.h"

#include <gtest/gtest.h>

#include "app/detail_settings.h"
#include "app/gas_table.h"
#include "base/texts.h"

namespace {

// Sets the program's language to Japanese before each test and back to English after it; the
// language is global, so without TearDown a later plain test such as EnglishKeepsTheWordsItHad
// would see Japanese words.
class InJapanese : public ::testing::Test {
 protected:
  void SetUp() override { kv::SetLanguage(kv::Language::Japanese); }
  void TearDown() override { kv::SetLanguage(kv::Language::English); }
};

// Looks up the catalogue field by row key and property name; it throws rather than returning, so a
// misspelt key fails the test instead of handing back a dangling reference.
const kv::CommandField& Field(std::string_view key, std::string_view property) {
  for (const kv::CommandRow& row : kv::Catalogue())
    if (row.key == key)
      for (const kv::CommandField& f : row.fields)
        if (f.property == property) return f;
  throw std::runtime_error("no field");
}

// Each setter is given 1, so the words shown are those for the second choice, for example buzzer
// volume 1 reads as "大".
TEST_F(InJapanese, OnOffAndTheBuzzerVolumeAreJapanese) {
  kv::clsInstrument r;
  r.setAlarmOnOff(1);
  r.setBuzzerType(1);
  r.setAlarmMode(1);
  EXPECT_EQ(kv::app::SettingValue(Field("AF", "AlarmOnOff"), r), "オン");
  EXPECT_EQ(kv::app::SettingValue(Field("JT", "BuzzerType"), r), "大");
  EXPECT_EQ(kv::app::SettingValue(Field("AP", "AlarmMode"), r), kv::LoadText(8006));
  EXPECT_EQ(kv::app::SettingCaption(Field("AM", "StelTwaOnOff")), kv::LoadText(5894));
}

// The detailed settings dialog offers the same words and takes them back.
TEST_F(InJapanese, TheDetailedSettingsOfferAndReadBackTheJapaneseChoices) {
  kv::clsInstrument r;
  r.setLogOverWrite(0);
  r.setBuzzerType(0);
  kv::app::DetailSettings settings(r);
  // Rows 3 and 17 of the dialog hold the log overwrite switch and the buzzer volume; the Japanese
  // words are set there and Accept copies them into caller as numbers.
  constexpr int kLogOverWriteRow = 3, kBuzzerRow = 17;
  EXPECT_EQ(settings.Choices(kLogOverWriteRow), (std::vector<std::string>{"オフ", "オン"}));
  EXPECT_EQ(settings.Value(kBuzzerRow), "小");
  ASSERT_TRUE(settings.SetValue(kLogOverWriteRow, "オン").accepted);
  ASSERT_TRUE(settings.SetValue(kBuzzerRow, "大").accepted);
  kv::clsInstrument caller = r;
  ASSERT_FALSE(settings.Accept(caller));
  // "オン" goes back to 1 and "大" to 1, the same mapping the first test reads in the other
  // direction.
  EXPECT_EQ(caller.LogOverWrite(), 1);
  EXPECT_EQ(caller.BuzzerType(), 1);
}

TEST_F(InJapanese, TheGasTableHeadingsAreJapanese) {
  kv::clsInstrument r;
  const kv::app::GasTable table(r);
  EXPECT_EQ(table.Cell(0, 0), "番号");
  EXPECT_EQ(table.Cell(0, 1), "名称");
  EXPECT_EQ(table.Cell(0, 2), "フルスケール");
  // The headings repeat after kFieldColumns columns, so the name heading appears again in the
  // second block.
  EXPECT_EQ(table.Cell(0, 1 + kv::app::GasTable::kFieldColumns), "名称");
  EXPECT_EQ(table.Cell(0, 7), "a X3");  // formulas stay as they are
}

TEST(SettingWords, EnglishKeepsTheWordsItHad) {
  // A plain TEST, so it depends on the language being English, either from the start or restored
  // by InJapanese::TearDown.
  const kv::app::GasTable table{kv::clsInstrument()};
  const std::vector<std::string> headings = {"No", "Name", "FullScale", "Digit", "Unit", "Volt", "Ratio", "a X3"};
  for (std::size_t c = 0; c < headings.size(); ++c) EXPECT_EQ(table.Cell(0, static_cast<int>(c)), headings[c]);
  EXPECT_EQ(kv::app::ChoiceTexts(kv::app::Choice::OffOn), (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(kv::app::ChoiceTexts(kv::app::Choice::Buzzer), (std::vector<std::string>{"SMALL", "LARGE"}));
}

}  // namespace
