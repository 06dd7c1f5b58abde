// Import of update logs and calibration records, written by the program's own
// writers and then spoiled row by row, into a real register file.
#include <gtest/gtest.h>

#include <functional>

#include "app/fleet_import.h"
#include "base/texts.h"
#include "files/calibration_log.h"
#include "files/update_log.h"
#include "platform/sql_register.h"
#include "support/qt_app.h"
#include "support/sample_record.h"
#include "support/test_files.h"

namespace kv {
namespace {

using app::EventKind;

// The hour defaults to 0, so Day(2026, 2, 1) is midnight; the tests compare these values for
// equality with the dates the register returns.
KvDate Day(int y, int m, int d, int h = 0) { return KvDate::fromPartsOrThrow(y, m, d, h); }

// Builds an instrument whose gas channel, calibration limit of 90 days and calibration date in
// slot 0 are what the import later reports; ClearDatas runs first so only the fields set here
// differ from a cleared record.
clsInstrument Monitor(const std::string& serial, const std::string& station, KvDate calib) {
  clsInstrument r;
  r.ClearDatas();
  kvtest::SetH2SChannel(r);
  r.setSerialNo(serial);
  r.setStationID(station);
  r.setUserID("Crew A");
  r.setCalLimit(90);
  r.setCalibDate(0, calib);
  return r;
}

// Each test gets a fresh register in `folder_` and writes its input files into a separate `files_`
// folder, so the files being imported never sit beside the register file.
class FleetImport : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::EnsureApp();
    SetLanguage(Language::English);
    std::string error;
    // An empty address opens the file register inside the folder, the same call the register tests
    // use for their file back end.
    reg_ = OpenRegister("", folder_.path(), error);
    ASSERT_TRUE(reg_) << error;
  }
  // The calibration test switches to Japanese; restoring English here keeps a failed assertion in
  // the middle of that test from leaving the language changed.
  void TearDown() override { SetLanguage(Language::English); }

  // Writes `text` under `files_` and returns the full path, for files that did not come from the
  // program's own writers.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto path = files_.path() / name;
    kvtest::WriteFile(path, text);
    return path;
  }

  kvtest::TempFolder folder_;
  kvtest::TempFolder files_;
  std::unique_ptr<app::FleetRegister> reg_;
};

TEST_F(FleetImport, AnUpdateLogsGoodRowsAreImportedOnceAndEachBadRowIsNamed) {
  // The program's own log: a read and a write of one monitor.
  ASSERT_EQ(deviceUpdateLog(files_.path(), "_Lab", Monitor("KV-100", "Boiler", Day(2026, 1, 5)), kLogRead,
                            Day(2026, 2, 1, 9)),
            "");
  // This second row writes a changed station for the same monitor, so KV-100 ends with two events
  // and the newer write, at hour 10, is listed first.
  ASSERT_EQ(deviceUpdateLog(files_.path(), "_Lab", Monitor("KV-100", "Boiler 2", Day(2026, 1, 5)), kLogWrite,
                            Day(2026, 2, 1, 10)),
            "");
  const auto path = UpdateLogPath(files_.path(), "_Lab");
  std::string text = kvtest::ReadFile(path);
  const std::string good = UpdateLogLine(UpdateLogColumns(Monitor("KV-200", "Dock", Day(2026, 3, 1)), kLogWriteId,
                                                          Day(2026, 3, 2, 8)));
  // Starts from a valid KV-300 row and replaces one column, so each spoiled line is wrong in only
  // that column; KV-300 has no valid row, so it must end with no events.
  auto spoiled = [&](std::size_t column, const std::string& value) {
    auto c = UpdateLogColumns(Monitor("KV-300", "Yard", Day(2026, 3, 1)), kLogRead, Day(2026, 3, 3));
    c[column] = value;
    return UpdateLogLine(c);
  };
  text += good + "\r\n";                                   // line 4
  // Only three fields; the problem text gives the expected count of 295, the same as the number of
  // settings stored for a good row.
  text += "Read,2026/03/03 00:00:00,KV-300\r\n";           // line 5: cut short
  text += spoiled(1, "2026/13/03 00:00:00") + "\r\n";     // line 6: no such month
  text += spoiled(3, "   ") + "\r\n";                     // line 7: no serial number
  text += spoiled(0, "Erase") + "\r\n";                   // line 8: no such action
  text += "\r\n";                                          // an empty line is no row
  text += good + "\r\n";                                   // line 10: the same row again
  kvtest::WriteFile(path, text);

  const auto first = app::ImportFleetFile(*reg_, path);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.imported, 3);
  EXPECT_EQ(first.already, 1);
  const std::string name = path.filename().string();
  ASSERT_EQ(first.problems.size(), 4u);
  const std::pair<int, const char*> expected[] = {
      {5, "3 fields where 295 were expected"},
      {6, "\"2026/13/03 00:00:00\" is not a date"},
      {7, "no serial number"},
      {8, "\"Erase\" is not an entry"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& p = first.problems[i];
    // Each problem must name the file and the line, so that a user can find the row.
    EXPECT_NE(p.find(name + " line " + std::to_string(expected[i].first) + ": "), std::string::npos) << p;
    EXPECT_NE(p.find(expected[i].second), std::string::npos) << p;
  }
  EXPECT_NE(first.Summary().find("3 events imported, 1 already in the register, 4 bad rows"), std::string::npos)
      << first.Summary();

  const auto events = reg_->History("KV-100", 0, 10);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::Write);
  EXPECT_EQ(events[0].stationId, "Boiler 2");
  // An event's source is the file name, a colon and the line number.
  EXPECT_EQ(events[0].source, name + ":3");
  EXPECT_EQ(events[0].settings.size(), 295u);
  // Settings pair the update log's header names with the row's values in column order; column 0 is
  // the action.
  EXPECT_EQ(events[0].settings[0], (std::pair<std::string, std::string>{UpdateLogHeader()[0], "Write"}));
  // Due is the calibration date plus the limit: Jan 5 plus 90 days (26 to Jan 31, 28 to Feb 28, 31
  // to Mar 31, then 5) gives Apr 5.
  const auto row = reg_->Monitor("KV-100", Day(2026, 2, 2));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->gas, "H2S");
  EXPECT_EQ(row->calLimit, 90);
  EXPECT_EQ(*row->due, Day(2026, 4, 5));
  EXPECT_EQ(*row->lastWrite, Day(2026, 2, 1, 10));
  EXPECT_EQ(reg_->History("KV-200", 0, 10).at(0).kind, EventKind::IdentityWrite);

  // Again, and from a copy under another name: nothing more.
  const auto again = app::ImportFleetFile(*reg_, path);
  EXPECT_EQ(again.imported, 0);
  EXPECT_EQ(again.already, 4);
  // The copy under another name imports nothing, so a row's identity does not depend on the file's
  // name or path.
  const auto copy = Write("KV7300_Setting_from_pc2.csv", text);
  EXPECT_EQ(app::ImportFleetFile(*reg_, copy).imported, 0);
  EXPECT_EQ(reg_->CountEvents("KV-100"), 2);
  EXPECT_EQ(reg_->CountEvents("KV-200"), 1);
  EXPECT_EQ(reg_->CountEvents("KV-300"), 0);
}

TEST_F(FleetImport, ACalibrationRecordInEitherLanguageGivesZeroAndSpanEvents) {
  // Builds one calibration entry for KV-100; a span entry uses 25.0 as its gas concentration and a
  // zero entry uses 0.0.
  auto entry = [](KvDate when, bool span, const std::string& result) {
    CalibrationEntry e;
    e.when = when;
    e.span = span;
    e.serialNo = "KV-100";
    e.gas = "H2S";
    e.concentration = span ? "25.0" : "0.0";
    e.before = "0.5";
    e.after = span ? "25.0" : "0.0";
    e.result = result;
    return e;
  };
  // The result is the program's own text loaded in the current language; the import must read it
  // as a success (the zero event's ok is checked below).
  ASSERT_EQ(AppendCalibrationLog(files_.path(), entry(Day(2026, 5, 1, 9), false, LoadText(5593))), "");
  // A failed span that says why, with a comma in its text.
  ASSERT_EQ(AppendCalibrationLog(files_.path(), entry(Day(2026, 5, 2, 9), true, "Failed, result \"2\"")), "");
  // This span is written while the language is Japanese, so the import has to recognise the kind
  // and the result in either language.
  SetLanguage(Language::Japanese);
  ASSERT_EQ(AppendCalibrationLog(files_.path(), entry(Day(2026, 4, 1, 9), true, LoadText(5593))), "");
  SetLanguage(Language::English);
  const auto path = CalibrationLogPath(files_.path());
  kvtest::WriteFile(path, kvtest::ReadFile(path) + "2026/05/03 09:00:00,Zero,\"KV-100,H2S,0.0,0.5,0.0,OK\r\n");

  const auto report = app::ImportFleetFile(*reg_, path);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.imported, 3);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("KV7300_Calibration.csv line 5: a quoted field is not closed"), std::string::npos)
      << report.problems[0];

  // Newest first: the failed span of May 2, the zero of May 1, then the Japanese span of Apr 1.
  const auto events = reg_->History("KV-100", 0, 10);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::Span);
  EXPECT_FALSE(events[0].ok);
  EXPECT_EQ(events[0].result, "Failed, result \"2\"");
  EXPECT_EQ(events[1].kind, EventKind::Zero);
  EXPECT_TRUE(events[1].ok);
  EXPECT_EQ(events[1].before, "0.5");
  EXPECT_EQ(events[2].kind, EventKind::Span);  // スパン
  EXPECT_TRUE(events[2].ok);
  // The failed span is no calibration.
  EXPECT_EQ(*reg_->Monitor("KV-100", Day(2026, 5, 3))->lastCalibration, Day(2026, 5, 1, 9));
  // A second import of the same file adds nothing.
  EXPECT_EQ(app::ImportFleetFile(*reg_, path).imported, 0);
}

TEST_F(FleetImport, AFileOfAnotherKindOrNoFileIsRefusedWhole) {
  // `make` builds its input only when the case runs, and `says` is a part of the error that
  // refuses the whole file.
  struct Case {
    const char* what;
    std::function<std::filesystem::path()> make;
    const char* says;
  };
  const Case cases[] = {
      {"a command-sequence file", [&] { return Write("a.seq", "AP,W,1,\r\nA1,W,10.0\r\n"); },
       "neither an update log nor a calibration record"},
      {"an empty file", [&] { return Write("empty.csv", ""); }, "neither an update log"},
      {"a folder",
       [&] {
         // A folder whose name ends in ".csv", so the extension alone cannot get it past the
         // checks.
         std::filesystem::create_directory(files_.path() / "dir.csv");
         return files_.path() / "dir.csv";
       },
       "folder"},
      {"no file", [&] { return files_.path() / "missing.csv"; }, "Cannot read"},
  };
  for (const Case& c : cases) {
    const auto report = app::ImportFleetFile(*reg_, c.make());
    // A refusal goes into `error` rather than into `problems`, and nothing is imported.
    EXPECT_NE(report.error.find(c.says), std::string::npos) << c.what << ": " << report.error;
    EXPECT_EQ(report.imported, 0) << c.what;
  }
}

}  // namespace
}  // namespace kv
