// The calibration run the session keeps, and what the certificate and the
// as-found / as-left report say, without drawing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/detail_settings.h"
#include "app/report_content.h"
#include "app/session_rig.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "files/calibration_run.h"

using kv::CalibrationRun;
using kv::CalibrationStep;
using kv::KvDate;

namespace {

KvDate At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *KvDate::fromParts(y, mo, d, h, mi, s); }

std::string Value(const std::vector<kv::app::ReportField>& fields, const std::string& caption) {
  for (const auto& f : fields)
    if (f.caption == caption) return f.value;
  return "<no " + caption + ">";
}

struct LanguageGuard {
  ~LanguageGuard() { kv::SetLanguage(kv::Language::English); }
};

}  // namespace

TEST(CalibrationRunKept, TheSessionKeepsTheRunsReadingsAndStepsBesideTheRecord) {
  kvtest::SessionRig rig;
  rig.monitor.model().readingBase = 12.0;
  ASSERT_TRUE(rig.calibrate(4));
  const CalibrationRun& run = rig.session.CurrentRun();
  EXPECT_TRUE(rig.session.RunHasResult());
  EXPECT_EQ(run.serialNo, "KV7300-00012345");
  EXPECT_EQ(run.gas, "H2S");
  EXPECT_EQ(run.fullScale, "100.0");
  EXPECT_EQ(run.unit, "ppm");
  EXPECT_EQ(run.calLimitDays, 90);
  ASSERT_EQ(run.steps.size(), 2u);
  EXPECT_FALSE(run.steps[0].span);
  EXPECT_TRUE(run.steps[1].span);
  EXPECT_EQ(run.steps[1].concentration, "50.0");
  EXPECT_TRUE(run.steps[0].ok && run.steps[1].ok);
  EXPECT_TRUE(run.steps[1].monitorTime.has_value());
  ASSERT_EQ(run.readings.size(), 4u);
  for (const auto& r : run.readings) EXPECT_NEAR(r.value, 12.0f, 0.21f);
  // Seconds into the run, in order.
  EXPECT_LT(run.readings.front().seconds, run.readings.back().seconds);

  // The record's lines lead back to the kept run, each step's line to the same file.
  std::string error;
  const auto entries = kv::ReadCalibrationLog(rig.folder.path(), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    const auto found = kv::FindCalibrationRun(rig.folder.path(), entry);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(kv::CalibrationRunText(*found), kv::CalibrationRunText(run));
  }
  // The record keeps its own eight columns.
  const std::string record = kvtest::ReadFile(kv::CalibrationLogPath(rig.folder.path()));
  EXPECT_EQ(record.substr(0, record.find("\r\n")), "Date,Calibration,Serial No.,Gas,Concentration,Reading Before,Reading After,Result");
}

TEST(CalibrationRunKept, ANewGasReadStartsANewRunAndReadingsBeforeItAreNotKept) {
  kvtest::SessionRig rig;
  ASSERT_TRUE(rig.calibrate(2));
  ASSERT_TRUE(rig.session.ReadGas().ok());
  EXPECT_FALSE(rig.session.RunHasResult());
  EXPECT_TRUE(rig.session.CurrentRun().readings.empty());
  ASSERT_TRUE(rig.session.Zero().ok());
  EXPECT_EQ(rig.session.CurrentRun().steps.size(), 1u);
  // Two runs, two files.
  std::size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(kv::CalibrationRunFolder(rig.folder.path()))) files += f.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST(CalibrationRunKept, ARunFileThatCannotBeWrittenIsSaidAndTheRecordStillGetsItsLine) {
  kvtest::SessionRig rig;
  // Something that is not a folder where the runs go.
  kvtest::WriteFile(kv::CalibrationRunFolder(rig.folder.path()), "x");
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.ReadGas().ok());
  const kv::app::Result r = rig.session.Zero();
  EXPECT_TRUE(r.ok());
  EXPECT_NE(r.logProblem.find("KV7300_Calibration"), std::string::npos) << r.logProblem;
  std::string error;
  EXPECT_EQ(kv::ReadCalibrationLog(rig.folder.path(), error).size(), 1u);
}

TEST(CalibrationRunFile, ReadsBackWhatItWroteAndRefusesWhatIsNotARun) {
  CalibrationRun run;
  run.started = At(2026, 3, 5, 10, 0, 0);
  run.serialNo = "KV7300-1";
  run.gas = "H2S";
  run.unit = "ppm";
  run.decimals = 1;
  run.calLimitDays = 30;
  run.spanLevel = 50.0f;
  run.steps.push_back({true, At(2026, 3, 5, 10, 2, 0), At(2024, 1, 1, 9, 0, 0), "50.0", "48.5", "50.0",
                       "Failed (monitor result\t2)", false});
  run.readings = {{0.0, 1.5f}, {1.0, 49.75f}};
  const auto back = kv::ParseCalibrationRun(kv::CalibrationRunText(run));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(kv::CalibrationRunText(*back), kv::CalibrationRunText(run));
  // A tab inside a field does not shift the ones after it.
  EXPECT_EQ(back->steps.at(0).result, "Failed (monitor result 2)");
  EXPECT_FALSE(back->steps.at(0).ok);
  EXPECT_EQ(back->readings.at(1).value, 49.75f);

  for (const char* text : {"", "Started\t2026/03/05 10:00:00\n", "KV7300 calibration run 1\nSerialNo\tX\n",
                           "KV7300 calibration run 1\nStarted\t2026/13/05 10:00:00\n"})
    EXPECT_FALSE(kv::ParseCalibrationRun(text).has_value()) << text;
}

TEST(CalibrationRecordReader, ReadsLinesInEitherLanguageAndSkipsWhatIsNoLine) {
  kvtest::TempFolder folder;
  kvtest::WriteFile(kv::CalibrationLogPath(folder.path()),
                    "Date,Calibration,Serial No.,Gas,Concentration,Reading Before,Reading After,Result\r\n"
                    "2026/03/05 10:00:00,Zero,KV1,H2S,0.0,0.4,0.0,OK\r\n"
                    "not a line\r\n"
                    "2026/03/05 10:05:00," + kv::RawText(5219, kv::Language::Japanese) +
                    ",KV1,\"H2S, wet\",50.0,48.0,50.0,OK\r\n");
  std::string error;
  const auto entries = kv::ReadCalibrationLog(folder.path(), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].span);
  EXPECT_TRUE(entries[1].span);
  EXPECT_EQ(entries[1].gas, "H2S, wet");
  EXPECT_EQ(entries[1].before, "48.0");
  // No run was kept for these lines.
  EXPECT_FALSE(kv::FindCalibrationRun(folder.path(), entries[1]).has_value());
}

TEST(Certificate, TheDueDateIsTheIntervalAfterTheLastStepThatWentWell) {
  struct Case {
    const char* what;
    int days;
    std::vector<bool> ok;  // steps at 10:00, 11:00, ...
    std::string due;
  };
  const Case cases[] = {
      {"one good step", 90, {true}, "2026/06/03"},
      {"the last good step counts", 30, {true, true, false}, "2026/04/05"},
      {"no good step", 90, {false, false}, "-----"},
      {"interval not known", -1, {true}, "-----"},
      {"interval 0", 0, {true}, "-----"},
  };
  for (const Case& c : cases) {
    CalibrationRun run;
    run.started = At(2026, 3, 5, 9, 0, 0);
    run.calLimitDays = c.days;
    int hour = 10;
    for (bool ok : c.ok) {
      CalibrationStep s;
      // The one step past midnight still counts from its own day.
      s.pcTime = At(2026, 3, 5 + (hour - 10), 23, 30, 0);
      s.ok = ok;
      run.steps.push_back(s);
      ++hour;
    }
    EXPECT_EQ(kv::app::MakeCertificate(run, "A. Tech", run.started).dueDate, c.due) << c.what;
  }
}

TEST(Certificate, SaysWhatTheRunTellsInEitherLanguage) {
  LanguageGuard guard;
  kvtest::SessionRig rig;
  rig.monitor.model().readingBase = 3.0;
  ASSERT_TRUE(rig.calibrate(3));
  const CalibrationRun& run = rig.session.CurrentRun();
  for (kv::Language lang : {kv::Language::English, kv::Language::Japanese}) {
    kv::SetLanguage(lang);
    const auto c = kv::app::MakeCertificate(run, "Hanako Sato", At(2026, 3, 6, 8, 0, 0));
    EXPECT_EQ(c.title, kv::LoadText(5840));
    EXPECT_EQ(Value(c.monitor, kv::LoadText(5608)), "KV7300-00012345");
    EXPECT_EQ(c.gas.at(0).value, "H2S");
    EXPECT_EQ(c.gas.at(3).value, "50.0 ppm");
    EXPECT_EQ(c.dueDate, "2026/06/03");
    ASSERT_EQ(c.steps.rows.size(), 2u);
    EXPECT_EQ(c.steps.rows[0][0], kv::LoadText(5218));
    EXPECT_EQ(c.steps.rows[1][0], kv::LoadText(5219));
    EXPECT_EQ(c.steps.rows[1][3], "50.0");
    // Before and after as the monitor's history gave them.
    EXPECT_EQ(c.steps.rows[1][4], run.steps[1].before);
    EXPECT_EQ(c.steps.rows[1][5], run.steps[1].after);
    EXPECT_EQ(c.steps.rows[1][6], kv::LoadText(5593));
    EXPECT_EQ(c.signOff.at(0).value, "Hanako Sato");
    EXPECT_EQ(c.plot.readings.size(), 3u);
    EXPECT_TRUE(c.plot.missing.empty());
    ASSERT_EQ(c.plot.marks.size(), 2u);
    EXPECT_LT(c.plot.marks[0].first, c.plot.marks[1].first);
    EXPECT_EQ(c.plot.spanLabel, kv::LoadText(5604, {"50.0", "ppm"}));
  }
}

TEST(Certificate, APastRunWithoutItsReadingsSaysSo) {
  kv::CalibrationEntry e;
  e.when = At(2025, 11, 2, 14, 5, 0);
  e.span = true;
  e.serialNo = "KV1";
  e.gas = "CO";
  e.concentration = "50";
  e.before = "47";
  e.after = "50";
  e.result = kv::LoadText(5593);
  const auto c = kv::app::MakeCertificate(kv::RunFromLogEntry(e), "", At(2026, 1, 1));
  EXPECT_EQ(c.plot.missing, kv::LoadText(5845));
  EXPECT_EQ(c.steps.rows.at(0)[4], "47");
  EXPECT_EQ(c.gas.at(0).value, "CO");
  // The line does not tell the interval.
  EXPECT_EQ(c.dueDate, "-----");
}

TEST(SettingsReport, MarksWhatTheWriteChangedWithAlarmPointsInTheGasUnit) {
  kvtest::SessionRig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  const kv::clsInstrument found = rig.session.Record();
  rig.session.Record().setAlarm(0, 20.0f);
  rig.session.Record().setStationList(7, "NEW PIT");
  ASSERT_TRUE(rig.session.Update().ok());
  const auto r = kv::app::MakeSettingsReport(&found, rig.session.AsLeft(), rig.session.AsLeftFrom(),
                                             At(2026, 3, 5, 10, 0, 0), "A. Tech");
  // The write was read back: the as-left column is what the monitor gave back.
  EXPECT_EQ(r.source, kv::LoadText(5849));
  int marked = 0;
  bool alarmSeen = false, stationSeen = false;
  for (std::size_t i = 0; i < r.settings.rows.size(); ++i) {
    const auto& row = r.settings.rows[i];
    marked += r.settings.marked[i];
    if (row[2] == "20.0 ppm") {
      alarmSeen = true;
      EXPECT_EQ(row[1], "10.0 ppm");
      EXPECT_TRUE(r.settings.marked[i]);
    }
    // Update leaves station names to Update ID: the monitor never got this one.
    if (row[2] == "NEW PIT") stationSeen = true;
    // The same value either side is never marked.
    if (row[1] == row[2]) {
      EXPECT_FALSE(r.settings.marked[i]) << row[0];
    }
  }
  EXPECT_TRUE(alarmSeen);
  EXPECT_FALSE(stationSeen);
  // A choice reads as the detailed settings dialog shows it, not as the number it is stored as.
  const kv::app::DetailSettings dialog(found);
  bool choiceSeen = false;
  for (const auto& row : r.settings.rows) {
    if (row[0] != kv::Trim(kv::LoadText(8004))) continue;
    choiceSeen = true;
    EXPECT_EQ(row[1], dialog.Value(2));
    EXPECT_EQ(row[2], dialog.Value(2));
    EXPECT_FALSE(kv::ParseNumber(row[1]).has_value()) << row[1];
  }
  EXPECT_TRUE(choiceSeen);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(r.summary, kv::LoadText(5850, {"1", std::to_string(r.settings.rows.size())}));
  EXPECT_EQ(Value(r.identity, kv::LoadText(5608)), "KV7300-00012345");
  EXPECT_EQ(Value(r.identity, kv::LoadText(5212)), "2026/03/05 10:00:00");
}

TEST(SettingsReport, WithoutAReadBeforeTheWriteNothingIsMarked) {
  kvtest::SessionRig rig;
  ASSERT_TRUE(rig.connect().ok());
  ASSERT_TRUE(rig.session.Read().ok());
  const auto r = kv::app::MakeSettingsReport(nullptr, rig.session.Record(), kv::app::AsLeftSource::ReadBack,
                                             At(2026, 3, 5), "");
  EXPECT_EQ(r.source, kv::LoadText(5849));
  ASSERT_FALSE(r.settings.rows.empty());
  for (std::size_t i = 0; i < r.settings.rows.size(); ++i) {
    EXPECT_EQ(r.settings.rows[i][1], "-----");
    EXPECT_FALSE(r.settings.marked[i]);
  }
}

TEST(SettingsReport, TechnicianNamesThatTheConfigurationCannotHoldAreRefused) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {{"Hanako Sato", true}, {"佐藤 花子", true}, {"", true},
                        {"O'Brien", false},    {"a\tb", false},     {"a\nb", false}};
  for (const Case& c : cases) EXPECT_EQ(kv::app::TechnicianNameProblem(c.name).empty(), c.ok) << c.name;
}
