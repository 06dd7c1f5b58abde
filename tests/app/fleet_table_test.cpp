#include "app/fleet_table.h"

#include <gtest/gtest.h>

#include "base/texts.h"

using kv::KvDate;
using kv::app::DueState;
using kv::app::FleetColumn;

namespace {

const KvDate kToday = KvDate::fromPartsOrThrow(2026, 6, 15, 10, 30);

KvDate DaysAgo(int days) { return KvDate(KvDate::fromPartsOrThrow(2026, 6, 15, 9, 0).serial() - days); }

struct RecordCase {
  const char* name;
  double calibSerial;  // the record's CalibDate(0); -101 is its reset value
  int calLimit;
  DueState state;
  int daysLeft;
  const char* line;
};

class DueOfRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(DueOfRecordTest, StateDaysAndLine) {
  const RecordCase& c = GetParam();
  kv::clsInstrument r;
  r.setCalibDate(0, KvDate(c.calibSerial));
  r.setCalLimit(static_cast<int16_t>(c.calLimit));
  const kv::app::Due due = kv::app::DueOfRecord(r, kToday);
  EXPECT_EQ(due.state, c.state);
  EXPECT_EQ(due.daysLeft, c.daysLeft);
  EXPECT_EQ(kv::app::DueLine(due), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DueOfRecordTest,
    testing::Values(RecordCase{"Overdue", DaysAgo(100).serial(), 90, DueState::Overdue, -10, "Cal. due 2026/06/05 (10 days overdue)"},
                    RecordCase{"DueSoon", DaysAgo(85).serial(), 90, DueState::DueSoon, 5, "Cal. due 2026/06/20 (5 days left)"},
                    RecordCase{"DueToday", DaysAgo(90).serial(), 90, DueState::DueSoon, 0, "Cal. due 2026/06/15 (0 days left)"},
                    RecordCase{"Fine", DaysAgo(10).serial(), 90, DueState::Fine, 80, "Cal. due 2026/09/03 (80 days left)"},
                    // The record's reset value and the zero day are no calibration at all.
                    RecordCase{"NeverRead", -101, 90, DueState::Unknown, 0, "Cal. due: not known"},
                    RecordCase{"ZeroDay", 0, 90, DueState::Unknown, 0, "Cal. due: not known"},
                    RecordCase{"NoInterval", DaysAgo(10).serial(), 0, DueState::Unknown, 0, "Cal. due: not known"}),
    [](const testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

TEST(FleetTable, TheRegistersDueDateWinsOverTheIntervalFromTheLastCalibration) {
  kv::app::MonitorRow row;
  row.lastCalibration = DaysAgo(100);
  row.calLimit = 90;
  EXPECT_EQ(kv::app::DueOfRow(row, kToday).state, DueState::Overdue);
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::DaysLeft, kToday), "-10");
  row.due = DaysAgo(-30);  // a newer span the register knows of
  EXPECT_EQ(kv::app::DueOfRow(row, kToday).state, DueState::Fine);
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::Due, kToday), "2026/07/15");
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::DaysLeft, kToday), "30");
}

TEST(FleetTable, CellsOfAMonitorNeverWrittenOrCalibratedAreEmpty) {
  kv::app::MonitorRow row;
  row.serial = "KV-1";
  row.lastSeen = kToday;
  for (const FleetColumn c : {FleetColumn::LastCalibration, FleetColumn::Due, FleetColumn::DaysLeft,
                              FleetColumn::LastWrite, FleetColumn::WriteResult, FleetColumn::FullScale})
    EXPECT_EQ(kv::app::FleetCell(row, c, kToday), "") << static_cast<int>(c);
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::LastSeen, kToday), "2026/06/15 10:30:00");
  row.lastWrite = kToday;
  row.lastWriteOk = false;
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::WriteResult, kToday), "Failed");
  row.gas = "H2S";
  row.fullScale = 20.5f;
  row.unit = "ppm";
  EXPECT_EQ(kv::app::FleetCell(row, FleetColumn::FullScale, kToday), "20.5 ppm");
}

TEST(FleetTable, EveryColumnHasAHeadingInBothLanguages) {
  for (const auto language : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(language);
    EXPECT_EQ(kv::app::FleetHeadings().size(), static_cast<std::size_t>(kv::app::kFleetColumns));
  }
  kv::SetLanguage(kv::Language::English);
}

TEST(FleetTable, CsvFieldsWithCommasQuotesOrLineBreaksAreQuoted) {
  const struct {
    std::vector<std::string> fields;
    const char* line;
  } cases[] = {
      {{"KV-1", "NORTH GATE", ""}, "KV-1,NORTH GATE,\r\n"},
      {{"A,B", "say \"hi\""}, "\"A,B\",\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::app::CsvLine(c.fields), c.line);
}

TEST(FleetTable, AWriteEventShowsEachChangeAsTheUpdatePreviewDoes) {
  kv::app::FleetEvent e;
  e.kind = kv::app::EventKind::Write;
  e.changes = {{"A2", "Alarm", "10.0", "12.5"}, {"SC", "Cal. interval", "90", "180"}};
  EXPECT_EQ(kv::app::EventDetail(e), "Alarm: 10.0 -> 12.5\nCal. interval: 90 -> 180");
  e.changes.clear();
  e.ok = false;
  e.result = "No answer";
  EXPECT_EQ(kv::app::EventDetail(e), "No answer\n" + kv::LoadText(5838));
  e.kind = kv::app::EventKind::Span;
  e.result = "H2S  Adjustment Complete.";
  e.concentration = "25.0";
  e.before = "23.5";
  e.after = "25.0";
  EXPECT_EQ(kv::app::EventDetail(e), "H2S  Adjustment Complete.\nConcentration 25.0, before 23.5, after 25.0");
}

}  // namespace
