/*
 * Tests the user configuration file: kv::LoadProgramValues sets built-in values and then reads the
 * file, kv::WriteUserConfig and kv::UserConfigText render it, kv::ApplyDefaults repairs values out
 * of range, and kv::ProgramValueLines lists every value. Most tests start from Baseline, what a
 * load gives in a folder with no file, and state the expected result as edits to a copy of it.
 * Differences then explains a failed comparison line by line. The fixture gives each test a fresh
 * folder and resets the language, because the maker line and the default password depend on it.
 * The read cases also pin down the report: whether the file was found or unreadable, and the line
 * where reading stopped.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "files/program_values.h"
#include "base/texts.h"
#include "files/user_config.h"
#include "base/value_formats.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kv::ProgramValues;
using kvtest::ReadFile;
using kvtest::WriteFile;

// Lines of the listing that differ, to explain a failed comparison.
std::string Differences(const ProgramValues& a, const ProgramValues& b) {
  // The listings are compared position by position; the shorter one is padded with empty strings,
  // so extra lines show as differences against empty text.
  const auto la = kv::ProgramValueLines(a), lb = kv::ProgramValueLines(b);
  std::string out;
  for (std::size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : "", y = i < lb.size() ? lb[i] : "";
    if (x != y) out += "\n  got:      " + x + "\n  expected: " + y;
  }
  return out;
}

// Program values after the main window's load in a folder without a file.
ProgramValues Baseline(const std::string& folder) {
  ProgramValues v;
  kv::LoadProgramValues(v, folder);
  return v;
}

class UserConfig : public ::testing::Test {
 protected:
  // The language is reset in both SetUp and TearDown, so a test that switches to Japanese cannot
  // affect the next one.
  void SetUp() override { kv::SetLanguage(kv::Language::English); }
  void TearDown() override { kv::SetLanguage(kv::Language::English); }
  kvtest::TempFolder dir{"kv_config_"};
};

TEST_F(UserConfig, LoadWithoutFileGivesTheBuiltInValues) {
  ProgramValues v;
  const auto report = kv::LoadProgramValues(v, dir.str());
  EXPECT_FALSE(report.fileFound);
  EXPECT_EQ(v.AppFolder, dir.str());
  EXPECT_EQ(v.CommTimeout, 3);
  EXPECT_EQ(v.CommRetry, 3);
  EXPECT_EQ(v.CommDelay, 0);
  EXPECT_EQ(v.TrendBefore, -30);
  EXPECT_EQ(v.TrendAfter, 45);
  EXPECT_EQ(v.ProgramPassword, "7351");
  EXPECT_EQ(v.FactAutoCal[0], -101.0f);
  EXPECT_EQ(v.CalibRange[0], 50.0f);
  EXPECT_EQ(v.ConvFactor, 0.05f);
  EXPECT_TRUE(v.CompletelyView);
  // Entry [0][0] is filled from BuiltInH2S; the entries after it are cleared.
  EXPECT_EQ(v.ChgGasTable[0][0], kv::BuiltInH2S());
  EXPECT_EQ(v.ChgGasTable[0][0].Name, "H2S");
  EXPECT_EQ(v.ChgGasTable[0][0].Digit, 0.5f);
  EXPECT_FALSE(v.ChgGasTable[0][1].Enabled);
  // A fresh default record has no gas, so ApplyDefaults leaves it alone.
  EXPECT_EQ(v.DefaultRecord.GasFullScale(0), -101.0f);
  EXPECT_FALSE(v.DefaultRecord.GasEnabled(0));
  EXPECT_FALSE(fs::exists(dir.path() / "KV7300UserConfig.ini"));
}

TEST_F(UserConfig, LoadClearsTheFirstEightChangedGasEntriesOnly) {
  ProgramValues v;
  // Every slot is filled first so the test can see which ones the load touches. Entries 1 to 7 of
  // group 0 are emptied and entry 0 gets the built-in H2S, while entry 8 and all of group 1 keep
  // their stale values.
  for (auto& group : v.ChgGasTable)
    for (auto& e : group) {
      e.Enabled = true;
      e.Name = "old";
    }
  kv::LoadProgramValues(v, dir.str());
  EXPECT_EQ(v.ChgGasTable[0][0].Name, "H2S");
  for (int e = 1; e < 8; ++e) EXPECT_TRUE(!v.ChgGasTable[0][e].Enabled && v.ChgGasTable[0][e].Name.empty()) << e;
  EXPECT_EQ(v.ChgGasTable[0][8].Name, "old");
  EXPECT_EQ(v.ChgGasTable[1][0].Name, "old");
}

// expect turns a copy of the baseline into the values a case should produce. stoppedAtLine is the
// 1-based line where reading must stop, or 0 when the whole file applies.
struct ReadCase {
  const char* name;
  std::string file;
  std::function<void(ProgramValues&)> expect;  // changes to the baseline
  int stoppedAtLine = 0;
};

TEST_F(UserConfig, ReadingAppliesEachKeyAndLeavesTheRestAlone) {
  const ProgramValues base = Baseline(dir.str());
  // The file stores the password scrambled twice, so this case writes a doubly scrambled value and
  // expects the plain text back.
  const std::string pw4 = kv::ScrambleText(kv::ScrambleText("Secret"));
  // The cases show several rules. A bad value is handled per key: a non-numeric Timeout keeps 3,
  // while Delay gets 100. Numbers round half to even, so 2.5 gives 2 and 3.5 gives 4. A value must
  // be separated from a comment by a TAB. Keys match in any case. An out-of-range or overflowing
  // number stops reading at its line, and the lines before it stay applied.
  const ReadCase cases[] = {
      {"timeout 7", "Timeout\t7\r\n", [](ProgramValues& v) { v.CommTimeout = 7; }},
      {"timeout abc keeps 3", "Timeout\tabc\r\n", [](ProgramValues&) {}},
      {"delay abc gives 100", "Delay\tabc\r\n", [](ProgramValues& v) { v.CommDelay = 100; }},
      {"lower-case key", "timeout\t5\r\n", [](ProgramValues& v) { v.CommTimeout = 5; }},
      {"mixed-case key", "rEtRy\t6\r\n", [](ProgramValues& v) { v.CommRetry = 6; }},
      {"LF line ends", "Retry\t5\nTimeout\t4\n", [](ProgramValues& v) { v.CommRetry = 5, v.CommTimeout = 4; }},
      {"no final line end", "Retry\t8", [](ProgramValues& v) { v.CommRetry = 8; }},
      {"half goes to even", "Retry\t2.5\r\nTimeout\t3.5\r\n", [](ProgramValues& v) { v.CommRetry = 2, v.CommTimeout = 4; }},
      {"empty value ignored", "Factory Record Suffix\t_B\r\nFactory Record Suffix\t\r\n",
       [](ProgramValues& v) { v.FactoryRecordSuffix = "_B"; }},
      {"comment after a TAB", "Retry\t6\t; six\r\n", [](ProgramValues& v) { v.CommRetry = 6; }},
      {"value glued to a comment is lost", "Retry\t6;six\r\n", [](ProgramValues&) {}},
      {"serial log on in any case", "Serial Log File\ton\r\n", [](ProgramValues& v) { v.SerialLogEnabled = true; }},
      {"serial log TRUE is not ON", "Serial Log File\tTRUE\r\n", [](ProgramValues&) {}},
      {"execute count", "Execute Count\t41\r\n", [](ProgramValues& v) { v.ExecuteCount = 41; }},
      {"auto load mode", "Auto Load Mode\tfalse\tTrue\r\n", [](ProgramValues& v) { v.AutoRemoveEnabled = true; }},
      {"quoted font name with blanks", "Font\t'MS UI Gothic'\t10.5\tTrue\tfalse\tTRUE\r\n",
       [](ProgramValues& v) { v.ProgramFont = {"MS UI Gothic", 10.5f, true, false, true}; }},
      {"font size not numeric", "Font\t'Arial'\tbig\tFalse\tFalse\tFalse\r\n",
       [](ProgramValues& v) { v.ProgramFont = {"Arial", 9.0f, false, false, false}; }},
      {"size values state 1", "Size Values\t1\t9000\t7000\r\n",
       [](ProgramValues& v) { v.MainWindowState = 0, v.MainWindowWidth = 9000, v.MainWindowHeight = 7000; }},
      {"size values maximised", "Size Values\t2\tw\th\r\n",
       [](ProgramValues& v) { v.MainWindowState = 2, v.MainWindowWidth = 7680, v.MainWindowHeight = 5760; }},
      {"calib range reads field 1 only", "Calib. Range\t20\t99\r\n", [](ProgramValues& v) { v.CalibRange[0] = 20; }},
      {"conv param never enables", "Conv Param\t0.3\tTrue\r\n", [](ProgramValues& v) { v.ConvFactor = 0.3f; }},
      {"conv param default", "Conv Param\tx\tTrue\r\n", [](ProgramValues& v) { v.ConvFactor = 0.2f; }},
      {"default values 1 with a bad field", "DefaultValue1\t60\tx\t0\t10\t1\t2\r\n",
       [](ProgramValues& v) {
         // Field 2 is not a number, so the backlight gets 30, while the fields around it are read
         // normally.
         auto& d = v.DefaultRecord;
         d.setCalLimit(60), d.setLcdBackLight(30), d.setAlarmMode(0);
         d.setIntervals(10), d.setDispCalLimit(1), d.setCalCheck(2);
       }},
      {"default values 2 all bad", "DefaultValue2\ta\tb\tc\td\te\tf\r\n",
       [](ProgramValues& v) {
         // With all six fields unreadable, each gets a fallback of its own; together they match
         // the DefaultValue2 line that Configured writes.
         auto& d = v.DefaultRecord;
         d.setLogOverWrite(1), d.setFlowValue(128), d.setAlarmO2(1);
         d.setAutoZero(0), d.setDemandZero(1), d.setUseUserPassword(0);
       }},
      {"gas inst", "Gas Inst\t1\t'CO 2'\tTRUE\tTrue\t2\t'ppm'\t25\t50\t-1\t-1\t0.25\t500\t50\t40\t255\r\n",
       [](ProgramValues& v) {
         // The fields follow the written Gas Inst layout. A STEL or TWA of -1 is stored as -101,
         // and the locked flag, factory auto-cal and graph colour go to ProgramValues arrays
         // rather than to the record.
         auto& d = v.DefaultRecord;
         d.setGasName(0, "CO 2"), d.setGasEnabled(0, true), d.setGasPoint(0, 2), d.setGasUnit(0, "ppm");
         d.setWarning(0, 25), d.setAlarm(0, 50), d.setStel(0, -101), d.setTwa(0, -101);
         d.setGasDesit(0, 0.25f), d.setGasFullScale(0, 500), d.setAutoCalib(0, 50);
         v.GasLocked[0] = true, v.FactAutoCal[0] = 40, v.GraphColor[0] = 255;
       }},
      {"gas inst without a gas number", "Gas Inst\tx\t'CO'\tTRUE\r\n", [](ProgramValues&) {}},
      {"chggas", "ChgGas\t2\t17\t'NH3'\tTRUE\tTrue\t1\t'ppm'\t25\t50\t-1\t35\t0.5\tq\t20\r\n",
       [](ProgramValues& v) {
         // Group 2, entry 17 maps to [1][16], so both numbers are 1-based. The unreadable full
         // scale q becomes 0, while the -1 in the STEL field becomes -101.
         auto& e = v.ChgGasTable[1][16];
         e.Name = "NH3", e.Enabled = true, e.Locked = true, e.Points = 1, e.Unit = "ppm";
         e.Warning = 25, e.Alarm = 50, e.Stel = -101, e.Twa = 35, e.Digit = 0.5f, e.FullScale = 0, e.AutoCal = 20;
       }},
      {"chggas without numbers", "ChgGas\t1\tx\t'NH3'\tTRUE\r\n", [](ProgramValues&) {}},
      {"short line reads stale slots", "DefaultValue2\t1\t2\t3\t4\t5\t6\r\nTrend Search\t-10\r\n",
       [](ProgramValues& v) {
         // Trend Search has only one field, so its second value comes from the slot the previous
         // line left behind: field 2 of DefaultValue2, which was 2.
         auto& d = v.DefaultRecord;
         d.setLogOverWrite(1), d.setFlowValue(2), d.setAlarmO2(3);
         d.setAutoZero(4), d.setDemandZero(5), d.setUseUserPassword(6);
         v.TrendBefore = -10, v.TrendAfter = 2;
       }},
      {"password unscrambled twice", "KV-7300\t" + pw4 + "\r\n", [](ProgramValues& v) { v.ProgramPassword = "Secret"; }},
      {"calibration timers and view", "CalUnitOnWait\t10\r\nCalSpanOnWait\tx\r\nCalSpanOffWait\ty\r\nCompletely View\tfalse\r\n",
       [](ProgramValues& v) { v.CalUnitOnWait = 10, v.CalSpanOnWait = 120, v.CalSpanOffWait = 30, v.CompletelyView = false; }},
      {"written-only keys are ignored", "IrCOMM Num\t5\r\nCOMM Settings\t9600\r\nGraph Color\t1\t2\r\nData Select\tTrue\r\n",
       [](ProgramValues&) {}},
      {"comments and blank lines", ";Timeout\t9\r\n\r\n   \r\nTimeout ; 9\r\n", [](ProgramValues&) {}},
      // The reading stops at the first bad line; earlier lines stay applied.
      {"16-bit overflow stops", "Retry\t5\r\nTimeout\t40000\r\nDelay\t7\r\n", [](ProgramValues& v) { v.CommRetry = 5; }, 2},
      {"32-bit overflow stops", "Execute Count\t3000000000\r\nRetry\t5\r\n", [](ProgramValues&) {}, 1},
      {"gas number 2 stops", "Gas Inst\t2\t'CO'\r\nRetry\t5\r\n", [](ProgramValues&) {}, 1},
      {"chggas group 3 stops", "Retry\t4\r\nChgGas\t3\t1\t'X'\r\nRetry\t5\r\n", [](ProgramValues& v) { v.CommRetry = 4; }, 2},
      {"chggas entry 18 stops", "ChgGas\t1\t18\t'X'\r\nRetry\t5\r\n", [](ProgramValues&) {}, 1},
      {"bad scrambled password stops", "KV-7300\tAB\r\nRetry\t5\r\n", [](ProgramValues&) {}, 1},
      {"timeout at its top", "Timeout\t3000\r\nRetry\t0\r\n", [](ProgramValues& v) { v.CommTimeout = 3000, v.CommRetry = 0; }},
      {"timeout beyond its top stops", "Retry\t5\r\nTimeout\t3001\r\nDelay\t7\r\n", [](ProgramValues& v) { v.CommRetry = 5; }, 2},
      {"negative timeout stops", "Timeout\t-1\r\nRetry\t5\r\n", [](ProgramValues&) {}, 1},
      {"negative retry stops", "Timeout\t9\r\nRetry\t-1\r\n", [](ProgramValues& v) { v.CommTimeout = 9; }, 2},
      {"retry beyond its top stops", "Retry\t3001\r\n", [](ProgramValues&) {}, 1},
      {"byte-order mark skipped", "\xEF\xBB\xBFTimeout\t7\r\n", [](ProgramValues& v) { v.CommTimeout = 7; }},
      {"limit days range only", "LimitDays\t5\r\nLIMITDAYS\t99999\r\nRetry\t5\r\n", [](ProgramValues&) {}, 2},
  };
  // Each case rewrites the same file and loads into a fresh ProgramValues, so no case sees values
  // left by another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.path() / "KV7300UserConfig.ini", c.file);
    ProgramValues v;
    const auto report = kv::LoadProgramValues(v, dir.str());
    ProgramValues expected = base;
    c.expect(expected);
    EXPECT_TRUE(report.fileFound);
    EXPECT_EQ(report.stoppedAtLine, c.stoppedAtLine) << report.error;
    EXPECT_TRUE(v == expected) << Differences(v, expected);
  }
}

// Scrambling doubles the length. Unscrambling reads the text in pairs, ignores an odd last
// character, and throws ConversionError on a pair such as AB that it cannot map back.
TEST_F(UserConfig, ScrambleFollowsThePositionRule) {
  EXPECT_EQ(kv::ScrambleText("abc"), "GLILKL");
  EXPECT_EQ(kv::UnscrambleText("GLILKL"), "abc");
  EXPECT_EQ(kv::UnscrambleText("GLILKLZ"), "abc");  // odd length: last character ignored
  EXPECT_EQ(kv::UnscrambleText("G"), "");
  EXPECT_EQ(kv::ScrambleText(""), "");
  EXPECT_EQ(kv::ScrambleText(kv::ScrambleText("7351")), "SJPJRJRJGKTJFKFK");

  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  // All 256 byte values must survive two rounds each way, which the doubly scrambled stored
  // password relies on.
  EXPECT_EQ(kv::UnscrambleText(kv::UnscrambleText(kv::ScrambleText(kv::ScrambleText(every)))), every);
  EXPECT_THROW(kv::UnscrambleText("AB"), kv::ConversionError);
}

// Values that differ from the baseline across the written sections, so the layout test sees
// non-default numbers. ExecuteCount 4 is written as 5.
ProgramValues Configured(const std::string& folder) {
  ProgramValues v = Baseline(folder);
  v.ExecuteCount = 4;
  v.SerialLogEnabled = true;
  v.FactoryRecordSuffix = "_A";
  v.IrCommNum = 3;
  v.CommTimeout = 5;
  v.CommDelay = 150;
  v.CommRetry = 2;
  v.AutoLoadEnabled = true;
  v.ProgramFont = {"MS UI Gothic", 10.5f, true, false, true};
  auto& d = v.DefaultRecord;
  d.setCalLimit(90), d.setLcdBackLight(30), d.setAlarmMode(1), d.setIntervals(5), d.setDispCalLimit(0);
  d.setCalCheck(2), d.setLogOverWrite(1), d.setFlowValue(128), d.setAlarmO2(1), d.setAutoZero(0);
  d.setDemandZero(1), d.setUseUserPassword(0);
  d.setGasName(0, "H2S"), d.setGasEnabled(0, true), d.setGasPoint(0, 1), d.setGasUnit(0, "ppm");
  d.setWarning(0, 10), d.setAlarm(0, 30), d.setStel(0, 15), d.setTwa(0, -101), d.setGasDesit(0, 0.5f);
  d.setGasFullScale(0, 100), d.setAutoCalib(0, 10);
  v.FactAutoCal[0] = 10;
  v.ChgGasTable[0][1] = {true, "CO", true, "ppm", 500, 1, 0, 25, 50, 200, 25, 0, 50, 0};
  v.MainWindowState = 2;
  v.MainWindowWidth = 11640;
  v.MainWindowHeight = 9285;
  return v;
}

TEST_F(UserConfig, WriteProducesTheLayoutLineByLine) {
  const ProgramValues v = Configured(dir.str());
  const auto now = kv::KvDate::fromPartsOrThrow(2024, 3, 5, 14, 7, 9);
  ASSERT_EQ(kv::WriteUserConfig(v, now), "");

  // The expected text, line by line; the lines are joined with CRLF below. The last line is the
  // built-in password scrambled twice, the same text the scramble test checks.
  std::vector<std::string> expected = {
      ";",
      ";            KV-7300 Data logger program",
      ";      Last update = 2024/03/05 14:07:09",
      ";         Delimiter is tab,comma(,) character",
      ";           This file is changed set menu",
      ";",
      ";        Copyright (C) 2025 KV-7300 monitor maker",
      ";",
      "",
      "Execute Count\t5",
      "Serial Log File\tON",
      "Factory Record Suffix\t_A",
      "IrCOMM Num\t3",
      "COMM Settings\t921600,n,8,1",
      "Timeout\t5",
      "Delay\t150",
      "Retry\t2",
      "",
      ";",
      "; Formats = Autoload enable, Auto remove data enable",
      ";",
      "Auto Load Mode\tTrue\tFalse",
      "",
      ";",
      "; Formats = Name , Size , Bold , Italic , Underline (Font setting)",
      ";",
      "Font\t'MS UI Gothic'\t10.5\tTrue\tFalse\tTrue",
      "",
      ";",
      "; Formats = Scale , Back , Cursor (RGB) (Color datas), Gas1, Gas2, Gas3, Gas4",
      ";",
      "Graph Color\t0\t0\t0\t0\t1\t0\t0",
      "",
      ";",
      "; Formats = Gas1...Gas4 (Calibration Range ... Serial Value Format)",
      ";",
      "Calib. Range\t50",
      "",
      ";",
      "; Gas Instrument Information.",
      ";",
      "; CalibLimit, BackLightTime, AlarmPattern, IntervalCycle, Cal Disp,  Cal Proc",
      "DefaultValue1\t90\t30\t1\t5\t0\t2",
      "; Overwrite, FlowDA, Oxy alarm type, Auto Zero, Demand Zero, Enabled UserPassword",
      "DefaultValue2\t1\t128\t1\t0\t1\t0",
      ";",
      "; Gas Instrument Information.",
      "; Format = No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , Digit , FullSacle "
      ", AutoCal ,  Fact AutoCal. , GraphColor",
      ";",
      "Gas Inst\t1\t'H2S'\tTRUE\tFalse\t1\t'ppm'\t10\t30\t15\t-101\t0.5\t100\t10\t10\t65535",
      "",
      "Conv Param\t0.05\tFalse",
      "",
      ";",
      ";Changed Gas Lists",
      "; Format = GasNo , No , Name , Enabled , Locked , Points , Unit , Warning , Alarm , STEL , TWA , Digit , "
      "FullSacle , AutoCal",
      ";",
      "; GasNo 1",
      "ChgGas\t1\t1\t'H2S'\tTRUE\tFalse\t1\t'ppm'\t10\t30\t15\t10\t0.5\t100\t10",
      "ChgGas\t1\t2\t'CO'\tTRUE\tTrue\t0\t'ppm'\t25\t50\t200\t25\t1\t500\t50",
  };
  // ChgGas entries 3 to 16 of group 1 are empty, written with an empty quoted name and unit and
  // zeros.
  for (int e = 3; e <= 16; ++e)
    expected.push_back("ChgGas\t1\t" + std::to_string(e) + "\t''\tFALSE\tFalse\t0\t''\t0\t0\t0\t0\t0\t0\t0");
  for (const char* line : {
           ";",
           "; Calibration Timer 1 : Cal.Unit On After Zero Calib, Bitween wait time.",
           "CalUnitOnWait\t45",
           "; Calibration Timer 2 : Span Gas valve On To Span Calib, Bitween wait time.",
           "CalSpanOnWait\t90",
           "; Calibration Timer 3 : Span valve Off After Cal.Unit Off, Bitween wait time.",
           "CalSpanOffWait\t45",
           "",
           "; ",
           "; Format = SerialNo,StationID,UserID",
           "Data Select\tFalse\tFalse\tFalse",
           "",
           ";",
           "; Formats = Form status , Form Width , Form Height (Twips value)",
           ";",
           "Size Values\t2\t11640\t9285",
           "",
           ";",
           "; Formats = Printing Data Line Width, Printing Scale Line Width",
           ";",
           "Prt Width\t1\t1",
           "",
           ";",
           "; Format = True or False",
           ";",
           "Completely View\tTrue",
           "",
           ";",
           "; ; Format = Before Event , After Event",
           ";",
           "Trend Search\t-30\t45",
           "",
           ";",
           "KV-7300\tSJPJRJRJGKTJFKFK",
       })
    expected.push_back(line);

  std::string text;
  // Every line ends in CRLF, the last one included.
  for (const auto& l : expected) text += l + "\r\n";
  EXPECT_EQ(ReadFile(dir.path() / "KV7300UserConfig.ini"), text);
  EXPECT_EQ(v.ExecuteCount, 4);  // the count in memory is not advanced
}

TEST_F(UserConfig, MakerLineFollowsTheLanguage) {
  const auto now = kv::KvDate::fromPartsOrThrow(2024, 1, 1);
  const std::string en = kv::UserConfigText(Configured(dir.str()), now);
  kv::SetLanguage(kv::Language::Japanese);
  const std::string ja = kv::UserConfigText(Configured(dir.str()), now);
  EXPECT_NE(en, ja);
  // Only the maker line differs.
  std::istringstream a(en), b(ja);
  // getline splits at LF and leaves the CR on each line; both texts keep it, so the count of
  // differing lines is unaffected.
  std::string la, lb;
  int differing = 0;
  while (std::getline(a, la) && std::getline(b, lb)) differing += la != lb;
  EXPECT_EQ(differing, 1);
}

TEST_F(UserConfig, ZeroTimingsAreWrittenAsTheirDefaults) {
  ProgramValues v = Baseline(dir.str());
  v.CommTimeout = 0;
  v.CommDelay = 0;
  v.CommRetry = 0;
  // A zero in these three is written as the default instead, so a zero never reaches the file. The
  // delay becomes 300, although a load without a file gives 0, so a save followed by a load
  // changes it.
  ASSERT_EQ(kv::WriteUserConfig(v), "");
  const std::string text = ReadFile(dir.path() / "KV7300UserConfig.ini");
  EXPECT_NE(text.find("\r\nTimeout\t3\r\nDelay\t300\r\nRetry\t3\r\n"), std::string::npos);

  ProgramValues back;
  kv::LoadProgramValues(back, dir.str());
  EXPECT_EQ(back.CommTimeout, 3);
  EXPECT_EQ(back.CommDelay, 300);
  EXPECT_EQ(back.CommRetry, 3);
}

TEST_F(UserConfig, WriteThenReadRestoresEveryStoredValue) {
  ProgramValues v = Configured(dir.str());
  v.ExecuteCount = 99;
  v.SerialLogEnabled = true;
  v.FactoryRecordSuffix = "_Lab 2";
  v.CommDelay = 250;
  v.AutoRemoveEnabled = true;
  v.ProgramFont = {"Noto Sans CJK JP", 11.25f, false, true, false};
  v.CalibRange[0] = 75;
  v.GasLocked[0] = true;
  v.FactAutoCal[0] = 12.5f;
  v.GraphColor[0] = 123456;
  v.ConvFactor = std::numeric_limits<float>::max();  // its shortest text reads as a double beyond it
  auto& d = v.DefaultRecord;
  d.setCalLimit(180), d.setLcdBackLight(15), d.setAlarmMode(0), d.setIntervals(60), d.setDispCalLimit(1);
  d.setCalCheck(1), d.setLogOverWrite(0), d.setFlowValue(200), d.setAlarmO2(2), d.setAutoZero(1);
  d.setDemandZero(0), d.setUseUserPassword(1);
  d.setGasName(0, "CO"), d.setGasPoint(0, 0), d.setGasUnit(0, "ppm"), d.setWarning(0, 25);
  d.setAlarm(0, 50.5f), d.setStel(0, -101), d.setTwa(0, 0.1f), d.setGasDesit(0, 1);
  d.setGasFullScale(0, 500), d.setAutoCalib(0, 50);
  for (int e = 0; e < 16; ++e) {
    auto& c = v.ChgGasTable[0][e];
    // Fields vary with the index so that a value shifted or swapped between entries would show;
    // entry 4 has a STEL of -101.
    c = {e % 2 == 0, "Gas " + std::to_string(e), e % 3 == 0, "ppm", 100.0f + e, 0.5f, static_cast<int16_t>(e % 3),
         1.5f * e, 2.0f * e, e == 4 ? -101.0f : 3.0f, 4.25f, 0.0f, 10.0f + e, 0};
  }
  v.MainWindowState = 0;
  v.MainWindowWidth = 10000.5f;
  v.MainWindowHeight = 8000;
  v.PrtWidth = {2.5f, 3};
  v.ProgramPassword = "pa ss;'x";  // survives: scrambled text holds none of TAB ; '
  v.CalUnitOnWait = 11, v.CalSpanOnWait = 12, v.CalSpanOffWait = 13;
  v.TrendBefore = -15, v.TrendAfter = 60;
  ASSERT_EQ(kv::WriteUserConfig(v), "");

  ProgramValues back;
  const auto report = kv::LoadProgramValues(back, dir.str());
  EXPECT_EQ(report.stoppedAtLine, 0) << report.error;

  ProgramValues expected = v;
  // The write stores the count one higher (99 becomes 100), and the load then picks that up.
  expected.ExecuteCount = 100;
  expected.IrCommNum = back.IrCommNum;        // written only
  expected.CommSettings = back.CommSettings;  // written only
  // Change flags are cleared on both sides so that the comparison covers the values alone.
  expected.DefaultRecord.ClearChangeFlags();
  back.DefaultRecord.ClearChangeFlags();
  EXPECT_TRUE(back == expected) << Differences(back, expected);
}

TEST_F(UserConfig, EmptyPasswordIsNotStoredReadably) {
  ProgramValues v = Baseline(dir.str());
  v.ProgramPassword.clear();
  ASSERT_EQ(kv::WriteUserConfig(v), "");
  // An empty password is written as an empty field after the TAB, not as a scrambled text.
  EXPECT_NE(ReadFile(dir.path() / "KV7300UserConfig.ini").find("\r\nKV-7300\t\r\n"), std::string::npos);
  ProgramValues back;
  back.ProgramPassword = "before";
  // An empty value is ignored when reading, as in the read cases, so the earlier password stays.
  kv::LoadProgramValues(back, dir.str());
  EXPECT_EQ(back.ProgramPassword, "before");
}

TEST_F(UserConfig, ApplyDefaultsRepairsValuesOutOfTheirRange) {
  // after is null when ApplyDefaults must leave the changed value as it is; otherwise it holds the
  // expected repair.
  struct Case {
    const char* name;
    std::function<void(ProgramValues&)> before, after;
  };
  // The cases show the repairs. Print widths 0.5 and 101 give 1 and 1, while 1 and 100 stay. Zero
  // timers become 45, 90 and 45. A first gas with full scale 0 is replaced by the built-in H2S and
  // unlocked.
  const Case cases[] = {
      {"conversion factor 0", [](ProgramValues& v) { v.ConvFactor = 0, v.ConvEnabled = true; },
       [](ProgramValues& v) { v.ConvFactor = 0.05f, v.ConvEnabled = false; }},
      {"conversion factor kept", [](ProgramValues& v) { v.ConvFactor = 0.3f, v.ConvEnabled = true; }, nullptr},
      {"calibration range 0", [](ProgramValues& v) { v.CalibRange[0] = 0; },
       [](ProgramValues& v) { v.CalibRange[0] = 50; }},
      {"print widths", [](ProgramValues& v) { v.PrtWidth = {0.5f, 101}; }, [](ProgramValues& v) { v.PrtWidth = {1, 1}; }},
      {"print widths kept", [](ProgramValues& v) { v.PrtWidth = {1, 100}; }, nullptr},
      {"zero timers", [](ProgramValues& v) { v.CalUnitOnWait = 0, v.CalSpanOnWait = 0, v.CalSpanOffWait = 0; },
       [](ProgramValues& v) { v.CalUnitOnWait = 45, v.CalSpanOnWait = 90, v.CalSpanOffWait = 45; }},
      {"view and font size", [](ProgramValues& v) { v.CompletelyView = false, v.ProgramFont.Size = 12, v.GraphColor[0] = 1; },
       [](ProgramValues& v) { v.CompletelyView = true, v.ProgramFont.Size = 9, v.GraphColor[0] = 65535; }},
      {"empty password", [](ProgramValues& v) { v.ProgramPassword.clear(); },
       [](ProgramValues& v) { v.ProgramPassword = "zud"; }},
      {"gas with full scale 0",
       [](ProgramValues& v) { v.DefaultRecord.setGasFullScale(0, 0), v.GasLocked[0] = true; },
       [](ProgramValues& v) {
         auto& d = v.DefaultRecord;
         d.setGasName(0, "H2S"), d.setGasEnabled(0, true), d.setGasPoint(0, 1), d.setGasUnit(0, "ppm");
         d.setWarning(0, 10), d.setAlarm(0, 30), d.setStel(0, 15), d.setTwa(0, 10), d.setGasDesit(0, 0.5f);
         d.setGasFullScale(0, 100), d.setAutoCalib(0, 10);
         v.GasLocked[0] = false, v.FactAutoCal[0] = 10;
       }},
      {"gas with a full scale kept", [](ProgramValues& v) { v.DefaultRecord.setGasFullScale(0, 20); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramValues v = Baseline(dir.str());
    c.before(v);
    ProgramValues expected = v;
    if (c.after) c.after(expected);
    kv::ApplyDefaults(v);
    EXPECT_TRUE(v == expected) << Differences(v, expected);
  }

  // The default password depends on the language, so in Japanese an empty one is replaced by a
  // different text.
  kv::SetLanguage(kv::Language::Japanese);
  ProgramValues v;
  v.ProgramPassword.clear();
  kv::ApplyDefaults(v);
  EXPECT_EQ(v.ProgramPassword, "Razed");
}

TEST_F(UserConfig, ListingNamesEachValueAndMasksPasswords) {
  ProgramValues v = Baseline(dir.str());
  v.CommTimeout = 7;
  v.FactoryRecordSuffix = "_A";
  v.ProgramPassword = "Qx81!";
  const auto lines = kv::ProgramValueLines(v);
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("CommTimeout = 7"));
  EXPECT_TRUE(has("CommRetry = 3"));
  EXPECT_TRUE(has("FactoryRecordSuffix = _A"));
  EXPECT_TRUE(has("SerialLogEnabled = False"));
  EXPECT_TRUE(has("ConvFactor = 0.05"));
  EXPECT_TRUE(has("ProgramPassword = ********"));
  EXPECT_TRUE(has("ChgGasTable(0,0) = Enabled True, Name 'H2S', Locked False, Points 1, Unit 'ppm', FullScale 100, "
                  "Digit 0.5, Warning 10, Alarm 30, Stel 15, Twa 10, AutoCal 10"));
  for (const auto& l : lines) {
    EXPECT_NE(l.find(" = "), std::string::npos) << l;
    // No line may contain a password in clear text: neither the one set here, nor the built-in
    // one, nor either language's default.
    for (const char* secret : {"Qx81!", "7351", "zud", "Razed"}) EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

TEST_F(UserConfig, SingleTextIsShortAndReadsBack) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"}, {-0.0f, "0"}, {10.0f, "10"}, {0.05f, "0.05"}, {-101.0f, "-101"}, {100000.0f, "100000"},
      {0.1f, "0.1"}, {1.0e20f, "1e+20"}, {1.5e-7f, "1.5e-07"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"}, {-std::numeric_limits<float>::max(), "-3.4028235e+38"},
  };
  // Each value must print as the given short text and parse back to the identical float. This
  // includes both signs of the largest float, whose text reads as a double beyond the float range
  // that SingleFromDouble must bring back.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(kv::SingleText(value), text);
    EXPECT_EQ(kv::SingleFromDouble(*kv::ParseNumber(kv::SingleText(value))), value);
  }
}

TEST_F(UserConfig, WriteIntoAMissingFolderReportsAnError) {
  ProgramValues v = Baseline((dir.path() / "missing").string());
  EXPECT_NE(kv::WriteUserConfig(v), "");
  // The writer reports the error and does not create the missing folder.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST_F(UserConfig, AConfigurationThatCannotBeReadSaysWhyAndAppliesNothing) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "Is a directory"},
      {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "FIFO"},
      {"no right to read",
       [](const fs::path& p) {
         WriteFile(p, "Timeout\t7\r\n");
         ::chmod(p.c_str(), 0);
         return ::geteuid() != 0;  // root reads it anyway
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TempFolder folder("kv_config_");
    const fs::path file = folder.path() / "KV7300UserConfig.ini";
    // A case whose setup fails or cannot hold is skipped, as with no right to read when running as
    // root.
    if (!c.make(file)) continue;
    ProgramValues v = Baseline(folder.str());
    const ProgramValues before = v;
    // ReadUserConfig finds the file through the AppFolder that Baseline set. When the file cannot
    // be read, the values must stay equal to before.
    const kv::ConfigReadReport report = kv::ReadUserConfig(v);
    EXPECT_TRUE(report.fileFound);
    EXPECT_TRUE(report.unreadable);
    EXPECT_NE(report.error.find(c.reason), std::string::npos) << report.error;
    EXPECT_NE(report.error.find("KV7300UserConfig.ini"), std::string::npos) << report.error;
    EXPECT_TRUE(v == before);
  }

  // Missing is not unreadable: the defaults stand.
  ProgramValues v;
  const kv::ConfigReadReport missing = kv::LoadProgramValues(v, dir.str());
  EXPECT_FALSE(missing.fileFound || missing.unreadable);
  EXPECT_EQ(missing.error, "");
}

}  // namespace

// The register's address is one optional line: without it the file is as
// before; its password is never in the file or the listing in the clear.
TEST_F(UserConfig, TheRegisterLineIsOptionalAndItsPasswordScrambled) {
  ProgramValues v = Baseline(dir.str());
  ASSERT_EQ(kv::WriteUserConfig(v), "");
  const std::string without = ReadFile(dir.path() / "KV7300UserConfig.ini");
  EXPECT_EQ(without.find("Register"), std::string::npos);

  struct Case {
    std::string url, written;
  };
  // The first URL holds a password containing @, ; and '. The written line keeps the URL without
  // it and ends in a TAB, because a scrambled password field follows. The second URL has no
  // password, so its line ends right after the URL.
  const Case cases[] = {
      {"postgresql://kv:pa@ss;w'd@db.site:5432/fleet", "Register\t'postgresql://kv@db.site:5432/fleet'\t"},
      {"postgresql://kv@db.site/fleet?host=/run/pg", "Register\t'postgresql://kv@db.site/fleet?host=/run/pg'\r\n"},
  };
  for (const Case& c : cases) {
    v.RegisterUrl = c.url;
    ASSERT_EQ(kv::WriteUserConfig(v), "");
    const std::string text = ReadFile(dir.path() / "KV7300UserConfig.ini");
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    // Neither the file nor the listing after reloading may contain the password in clear text; the
    // reloaded URL still holds it.
    EXPECT_EQ(text.find("pa@ss"), std::string::npos);
    ProgramValues back;
    EXPECT_EQ(kv::LoadProgramValues(back, dir.str()).stoppedAtLine, 0);
    EXPECT_EQ(back.RegisterUrl, c.url);
    for (const auto& l : kv::ProgramValueLines(back)) EXPECT_EQ(l.find("pa@ss"), std::string::npos) << l;
  }
  // Written by hand after a line of three fields: the missing password field
  // is not taken from that line.
  WriteFile(dir.path() / "KV7300UserConfig.ini",
            "Auto Load Mode\tTrue\tFalse\r\nRegister\t'postgresql://kv@db/fleet'\r\n");
  ProgramValues back;
  EXPECT_EQ(kv::LoadProgramValues(back, dir.str()).stoppedAtLine, 0);
  EXPECT_EQ(back.RegisterUrl, "postgresql://kv@db/fleet");
}
