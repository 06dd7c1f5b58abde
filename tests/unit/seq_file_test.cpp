/*
 * Tests the text form in which an instrument record is saved and loaded as a .seq file, one
 * "CMD,W,value," line per setting with CRLF endings. SaveConfig and LoadConfig return an empty
 * string on success and a message otherwise; SeqFileText gives the text a save would write, and an
 * optional list of commands makes it write those as not sent. A refused load leaves the record
 * unchanged and names the file, the line and the bad value. A refused save keeps the old file.
 * SeqCommandsNotRead ties the file to the link's read commands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/seq_file.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kv::clsInstrument;
using kvtest::ReadFile;
using kvtest::TempFolder;
using kvtest::WriteFile;

// Builds the record every test starts from. Gas 0 is H2S with one decimal (GasPoint 1), full scale
// 100 and GasDesit 0.5, so its alarm points are written with one decimal in five characters:
// Warning 10 becomes " 10.0". AS is marked not sent, which the export shows as "-----".
clsInstrument Sample() {
  clsInstrument r;
  r.setSpecNo("SPEC-01");
  r.setGasName(0, "H2S");
  r.setGasEnabled(0, true);
  r.setGasPoint(0, 1);
  r.setGasFullScale(0, 100);
  r.setGasDesit(0, 0.5f);
  r.setGasUnit(0, "ppm");
  r.setAlarmMode(1);
  r.setDispCalLimit(5);
  r.setCalCheck(2);
  r.setConfirmation(10);
  r.setLogOverWrite(1);
  r.setLcdBackLight(30);
  r.setautoBackLight(0);
  r.setBumpTime(2), r.setBumpThreshold(3), r.setBumpFailCalTime(1), r.setBumpFailAfter(0);
  r.setAlarmOnOff(1);
  // 0x12345 needs five hex digits, so CP is written as "12345", and five digits are read back
  // unsigned.
  r.setFlowLevel(0x12345);
  // -5 is written as the 16-bit pattern FFFB and comes back as -5 because four hex digits are read
  // as signed.
  r.setpressOffset(-5);
  r.setStelTwaOnOff(1);
  r.setAlarmO2(0);
  r.setWarning(0, 10), r.setAlarm(0, 30), r.setStel(0, 15), r.setTwa(0, 10), r.setAutoCalib(0, 10);
  r.setsendAS(false);
  r.setCalLimit(90);
  r.setIntervals(300);
  r.setSpecType("1");
  r.setAutoZero(1);
  r.setDemandZero(0);
  r.setBuzzerType(1);
  return r;
}

// Pins the exact export of the sample: one line per command in a fixed order. Hex settings take
// four digits, so LcdBackLight 30 gives XT 001E, CalLimit 90 gives SC 005A and Intervals 300 gives
// XP 012C, while AP, BU and the other whole-number settings are decimal.
TEST(SeqFile, ExportWritesEveryCommandInOrder) {
  TempFolder dir("kv_seq_");
  ASSERT_EQ(kv::SaveConfig(Sample(), dir.path() / "a.seq"), "");
  // XB is written as 10 for Confirmation 10 although the import reads XB as hex, and SD is written
  // as 1 for DispCalLimit 5. The round-trip test below picks values that survive both directions.
  const char* expected =
      "BS,W,SPEC-01   ,\r\n"
      "GJ,W,H2S        100.0  0.5ppm ,\r\n"
      "AP,W,1,\r\n"
      "SD,W,1,\r\n"
      "SM,W,2,\r\n"
      "XB,W,10,\r\n"
      "XW,W,1,\r\n"
      "XT,W,001E,\r\n"
      "UQ,W,0,\r\n"
      "BU,W,2,3,1,0,\r\n"
      "AF,W,1,\r\n"
      "CP,W,12345,\r\n"
      "HF,W,FFFB,\r\n"
      "AM,W,1,\r\n"
      "AT,W,0,\r\n"
      "A1,W, 10.0,\r\n"
      "A2,W, 30.0,\r\n"
      "AS,W,-----,\r\n"
      "AW,W, 10.0,\r\n"
      "SA,W, 10.0,\r\n"
      "SC,W,005A,\r\n"
      "XP,W,012C,\r\n"
      "UJ,W,1,\r\n"
      "SJ,W,1,\r\n"
      "SG,W,0,\r\n"
      "JT,W,1,\r\n";
  EXPECT_EQ(ReadFile(dir.path() / "a.seq"), expected);
}

// Each case changes one setting of the sample and looks for its exact line in the export. The
// 25-character markers match the width of a gas description: asterisks when the gas is off but GJ
// is sent, and dashes when GJ is not sent. A negative alarm point that is sent becomes five
// asterisks.
TEST(SeqFile, ExportNotationsOfSpecialValues) {
  struct Case {
    const char* name;
    std::function<void(clsInstrument&)> set;
    const char* line;
  };
  const Case cases[] = {
      {"SpecNo padded", [](clsInstrument& r) { r.setSpecNo("AB"); }, "BS,W,AB        ,"},
      {"gas off, sent", [](clsInstrument& r) { r.setGasEnabled(0, false), r.setsendGJ(true); },
       "GJ,W,*************************,"},
      {"gas off, not sent", [](clsInstrument& r) { r.setGasEnabled(0, false), r.setsendGJ(false); },
       "GJ,W,-------------------------,"},
      {"negative value", [](clsInstrument& r) { r.setWarning(0, -3); }, "A1,W,*****,"},
      {"display limit 0", [](clsInstrument& r) { r.setDispCalLimit(0); }, "SD,W,0,"},
      {"negative hex4", [](clsInstrument& r) { r.setCalLimit(-2); }, "SC,W,FFFE,"},
      // Flow level and pressure offset keep every digit that reads back the same value.
      {"flow level beyond 16 bits", [](clsInstrument& r) { r.setFlowLevel(0xABCDE); }, "CP,W,ABCDE,"},
      {"flow level 8000 as 32 bits", [](clsInstrument& r) { r.setFlowLevel(0x8000); }, "CP,W,08000,"},
      {"negative flow level", [](clsInstrument& r) { r.setFlowLevel(-2); }, "CP,W,FFFE,"},
      {"short hex2", [](clsInstrument& r) { r.setpressOffset(7); }, "HF,W,07,"},
      {"pressure offset beyond hex2", [](clsInstrument& r) { r.setpressOffset(300); }, "HF,W,012C,"},
  };
  for (const auto& c : cases) {
    clsInstrument r = Sample();
    c.set(r);
    // Putting CRLF in front lets the first line match too. Requiring CRLF on both sides stops a
    // short expected line from matching the start of a longer one.
    EXPECT_NE(("\r\n" + kv::SeqFileText(r)).find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << c.name;
  }
}

// Saves a changed sample, loads it into a fresh record and compares every listed property as text.
// It then checks that both records export the same text. Warning through AutoCalib are compared
// together with their send flags, so a value that came back but lost its not-sent state fails.
TEST(SeqFile, ExportThenImportRestoresEveryFittingValue) {
  using Getter = std::function<std::string(const clsInstrument&)>;
  // std::to_string turns bool, int and float getters alike into text, so one comparison serves
  // every property type; floats are compared at six decimals.
  auto s = [](auto v) { return std::to_string(v); };
  const std::pair<const char*, Getter> props[] = {
      {"SpecNo", [](const clsInstrument& r) { return r.SpecNo(); }},
      {"GasName", [](const clsInstrument& r) { return r.GasName(0); }},
      {"GasEnabled", [&](const clsInstrument& r) { return s(r.GasEnabled(0)); }},
      {"GasPoint", [&](const clsInstrument& r) { return s(r.GasPoint(0)); }},
      {"GasFullScale", [&](const clsInstrument& r) { return s(r.GasFullScale(0)); }},
      {"GasDesit", [&](const clsInstrument& r) { return s(r.GasDesit(0)); }},
      {"GasUnit", [](const clsInstrument& r) { return r.GasUnit(0); }},
      {"sendGJ", [&](const clsInstrument& r) { return s(r.sendGJ()); }},
      {"AlarmMode", [&](const clsInstrument& r) { return s(r.AlarmMode()); }},
      {"DispCalLimit", [&](const clsInstrument& r) { return s(r.DispCalLimit()); }},
      {"CalCheck", [&](const clsInstrument& r) { return s(r.CalCheck()); }},
      {"Confirmation", [&](const clsInstrument& r) { return s(r.Confirmation()); }},
      {"LogOverWrite", [&](const clsInstrument& r) { return s(r.LogOverWrite()); }},
      {"LcdBackLight", [&](const clsInstrument& r) { return s(r.LcdBackLight()); }},
      {"autoBackLight", [&](const clsInstrument& r) { return s(r.autoBackLight()); }},
      {"BumpTime", [&](const clsInstrument& r) { return s(r.BumpTime()); }},
      {"BumpThreshold", [&](const clsInstrument& r) { return s(r.BumpThreshold()); }},
      {"BumpFailCalTime", [&](const clsInstrument& r) { return s(r.BumpFailCalTime()); }},
      {"BumpFailAfter", [&](const clsInstrument& r) { return s(r.BumpFailAfter()); }},
      {"AlarmOnOff", [&](const clsInstrument& r) { return s(r.AlarmOnOff()); }},
      {"FlowLevel", [&](const clsInstrument& r) { return s(r.FlowLevel()); }},
      {"pressOffset", [&](const clsInstrument& r) { return s(r.pressOffset()); }},
      {"StelTwaOnOff", [&](const clsInstrument& r) { return s(r.StelTwaOnOff()); }},
      {"AlarmO2", [&](const clsInstrument& r) { return s(r.AlarmO2()); }},
      {"Warning", [&](const clsInstrument& r) { return s(r.Warning(0)) + s(r.sendA1()); }},
      {"Alarm", [&](const clsInstrument& r) { return s(r.Alarm(0)) + s(r.sendA2()); }},
      {"Stel", [&](const clsInstrument& r) { return s(r.Stel(0)) + s(r.sendAS()); }},
      {"Twa", [&](const clsInstrument& r) { return s(r.Twa(0)) + s(r.sendAW()); }},
      {"AutoCalib", [&](const clsInstrument& r) { return s(r.AutoCalib(0)) + s(r.sendSA()); }},
      {"CalLimit", [&](const clsInstrument& r) { return s(r.CalLimit()); }},
      {"Intervals", [&](const clsInstrument& r) { return s(r.Intervals()); }},
      {"SpecType", [](const clsInstrument& r) { return r.SpecType(); }},
      {"AutoZero", [&](const clsInstrument& r) { return s(r.AutoZero()); }},
      {"DemandZero", [&](const clsInstrument& r) { return s(r.DemandZero()); }},
      {"BuzzerType", [&](const clsInstrument& r) { return s(r.BuzzerType()); }},
  };

  // Some sample values do not read back the same, so they are replaced. XB is written decimal but
  // read as hex, so Confirmation 10 would return as 16 and 7 is used instead. SD is written as 1
  // for DispCalLimit 5, so 1 is used.
  clsInstrument source = Sample();
  // Values that fit their notations both ways.
  source.setDispCalLimit(1);
  source.setConfirmation(7);
  source.setFlowLevel(0x2345);
  // 100 fits the two-digit HF form, which the import reads back unsigned.
  source.setpressOffset(100);
  source.setStel(0, -101);  // not sent: comes back as the no-value marker
  // A blank inside the Spec No and a gas name of exactly 10 characters check that the import trims
  // only outer blanks and keeps the whole name.
  source.setSpecNo("S 12");
  source.setGasName(0, "Hydrogen S");

  TempFolder dir("kv_seq_");
  ASSERT_EQ(kv::SaveConfig(source, dir.path() / "rt.seq"), "");
  clsInstrument target;
  // The file has no command for SerialNo, so the load must leave it as set here.
  target.setSerialNo("KEEP-ME");
  ASSERT_EQ(kv::LoadConfig(target, dir.path() / "rt.seq"), "");
  for (const auto& [name, get] : props) EXPECT_EQ(get(target), get(source)) << name;
  EXPECT_EQ(target.SerialNo(), "KEEP-ME");
  // Comparing the exported texts catches any setting that the property list above leaves out.
  EXPECT_EQ(kv::SeqFileText(target), kv::SeqFileText(source));
}

// One import case: the file text to load into a fresh record and the checks to run on the result.
struct ImportCase {
  const char* name;
  std::string file;
  std::function<void(const clsInstrument&)> check;
};

// Each case loads a small file and checks how its notation is read. Two-digit HF is unsigned, so
// FB gives 251. Four-digit hex is signed 16-bit: 8000 gives -32768 and FFFF gives -1. Five-digit
// CP is unsigned, and XB is hex, so 10 gives 16. JT folds any nonzero value to 1. Dashes in an
// alarm point give -101 with the send flag off; asterisks give -101 with it on.
TEST(SeqFile, ImportKeepsTheQuirksOfEachNotation) {
  const ImportCase cases[] = {
      {"JT folds to 1", "JT,W,5,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.BuzzerType(), 1); }},
      {"JT 0 stays 0", "JT,W,0,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.BuzzerType(), 0); }},
      {"HF hex2 comes back unsigned", "HF,W,FB,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.pressOffset(), 251); }},
      {"XB read as hex", "XB,W,10,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.Confirmation(), 16); }},
      {"hex 8000 is negative", "XT,W,8000,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.LcdBackLight(), -32768); }},
      {"CP four digits signed", "CP,W,FFFF,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.FlowLevel(), -1); }},
      {"CP five digits", "CP,W,12345,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.FlowLevel(), 0x12345); }},
      {"A1 dashes", "A1,W,-----,\r\n",
       [](const clsInstrument& r) {
         EXPECT_EQ(r.Warning(0), -101.0f);
         EXPECT_FALSE(r.sendA1());
       }},
      {"A1 padded number", "A1,W,   10,\r\n",
       [](const clsInstrument& r) {
         EXPECT_EQ(r.Warning(0), 10.0f);
         EXPECT_TRUE(r.sendA1());
       }},
      {"SA asterisks are no value but sent", "SA,W,*****,\r\n",
       [](const clsInstrument& r) {
         EXPECT_EQ(r.AutoCalib(0), -101.0f);
         EXPECT_TRUE(r.sendSA());
       }},
      {"GJ asterisks", "GJ,W,H2S        100.0  0.5ppm ,\r\nGJ,W," + std::string(25, '*') + ",\r\n",
       [](const clsInstrument& r) {
         // A later off line turns the gas off and clears sendGJ whether it uses asterisks or
         // dashes, even though the export writes the two differently.
         EXPECT_FALSE(r.GasEnabled(0));
         EXPECT_FALSE(r.sendGJ());
       }},
      {"GJ dashes", "GJ,W,H2S        100.0  0.5ppm ,\r\nGJ,W," + std::string(25, '-') + ",\r\n",
       [](const clsInstrument& r) {
         EXPECT_FALSE(r.GasEnabled(0));
         EXPECT_FALSE(r.sendGJ());
       }},
      {"GJ eleven-character name", "GJ,W,ABCDEFGHIJK 50.0 0.10%LEL,\r\n",
       [](const clsInstrument& r) {
         // From "ABCDEFGHIJK 50.0 0.10%LEL" the name keeps its first 10 characters, and GasPoint 2
         // matches the two decimals written in 0.10.
         EXPECT_EQ(r.GasName(0), "ABCDEFGHIJ");
         EXPECT_TRUE(r.GasEnabled(0));
         EXPECT_EQ(r.GasFullScale(0), 50.0f);
         EXPECT_EQ(r.GasDesit(0), 0.1f);
         EXPECT_EQ(r.GasPoint(0), 2);
         EXPECT_EQ(r.GasUnit(0), "%LEL");
       }},
      {"BS trims blanks", "BS,W,  AB    ,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.SpecNo(), "AB"); }},
      {"UJ", "UJ,W,2,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.SpecType(), "2"); }},
      {"byte-order mark skipped", "\xEF\xBB\xBF" "AP,W,1,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.AlarmMode(), 1); }},
      {"alarm point at the gas's decimals", "GJ,W,H2S        100.0  0.5ppm ,\r\nA1,W, 12.5,\r\nA2,W,100,\r\n",
       [](const clsInstrument& r) {
         // A1 12.5 uses the gas's one decimal, and A2 "100" without decimals is also accepted.
         EXPECT_EQ(r.Warning(0), 12.5f);
         EXPECT_EQ(r.Alarm(0), 100.0f);
       }},
      {"SD decimal as is", "SD,W,7,\r\n", [](const clsInstrument& r) { EXPECT_EQ(r.DispCalLimit(), 7); }},
      {"BU four values", "BU,W,5,4,2,1,\r\n",
       [](const clsInstrument& r) {
         // BU carries four decimal values in the order BumpTime, BumpThreshold, BumpFailCalTime,
         // BumpFailAfter.
         EXPECT_EQ(r.BumpTime(), 5);
         EXPECT_EQ(r.BumpThreshold(), 4);
         EXPECT_EQ(r.BumpFailCalTime(), 2);
         EXPECT_EQ(r.BumpFailAfter(), 1);
       }},
      {"later line wins, any case, LF ends", "AP,W,1,\nap,w,0,\nAP,W,2,\n",
       [](const clsInstrument& r) { EXPECT_EQ(r.AlarmMode(), 2); }},
      {"comments, blanks and unknown commands skipped",
       "; exported settings\r\n\r\nZZ,W,1,\r\nAM,W,0,; note\r\n   \r\n",
       [](const clsInstrument& r) { EXPECT_EQ(r.StelTwaOnOff(), 0); }},
  };
  TempFolder dir("kv_seq_");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same file name, so each write replaces the previous case's file.
    WriteFile(dir.path() / "in.seq", c.file);
    // A fresh record per case means a setting left by an earlier case cannot satisfy a later
    // check.
    clsInstrument r;
    ASSERT_EQ(kv::LoadConfig(r, dir.path() / "in.seq"), "");
    c.check(r);
  }
}

// An expected refusal: the file text, the line the message must name, and a fragment the message
// must contain.
struct BadCase {
  std::string name;
  std::string file;
  int line;
  std::string what;  // a part of the message: the command, the value or the reason
};

// Loads each file into a filled record: the load fails naming the file, the
// line and `what`, and the record is left exactly as it was.
void ExpectRefused(const std::vector<BadCase>& cases) {
  // The record starts as the sample with its change flags cleared before the copy is taken. After
  // the refused load it must still equal that copy.
  TempFolder dir("kv_seq_");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "bad.seq";
    WriteFile(path, c.file);
    clsInstrument r = Sample();
    r.ClearChangeFlags();
    const clsInstrument before = r;
    const std::string error = kv::LoadConfig(r, path);
    // The message must contain the file path, the "line N:" prefix and the expected fragment; the
    // whole message is printed when a check fails.
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_TRUE(r == before);
  }
}

TEST(SeqFile, ABadValueChangesNothingAndNamesItsLine) {
  ExpectRefused({
      {"dec not a number", "AP,W,1,\r\nSM,W,x,\r\n", 2, "command SM: cannot read the value \"x\""},
      {"dec with decimals", "AP,W,5.7,\r\n", 1, "command AP: cannot read the value \"5.7\""},
      {"dec with an exponent", "AP,W,1e2,\r\n", 1, "\"1e2\""},
      {"dec blank", "XW,W, ,\r\n", 1, "command XW"},
      {"negative dec", "AM,W,-1,\r\n", 1, "\"-1\" is out of range (0 to 32767)"},
      {"negative bump value", "BU,W,1,2,3,-4,\r\n", 1, "\"-4\""},
      {"dec beyond 16 bits", "AF,W,40000,\r\n", 1, "\"40000\" is out of range"},
      {"dec far beyond", "AT,W,000000000099999999999,\r\n", 1, "out of range"},
      {"hex not hexadecimal", "XT,W,12G4,\r\n", 1, "\"12G4\""},
      {"negative hex", "XT,W,-1,\r\n", 1, "\"-1\""},
      {"hex beyond 16 bits", "SC,W,1,\r\nAP,W,1,\r\nXB,W,10000,\r\n", 3, "\"10000\" is out of range"},
      {"hex beyond its width", "SC,W,12345,\r\n", 1, "\"12345\""},
      {"gas description without numbers", "A1,W,5,\nGJ,W,ABCDEFGHIJKabcde  0.5ppm ,\n", 2, "ABCDEFGHIJK"},
      {"gas full scale with an exponent", "GJ,W,H2S          1e2  0.5ppm ,\r\n", 1, "command GJ"},
      {"gas description too short", "GJ,W,H2S 100.0 0.5ppm,\r\n", 1, "command GJ"},
      {"gas name the monitor cannot hold", "GJ,W,H\xC3\xA9S       100.0  0.5ppm ,\r\n", 1, "position 2"},
      {"missing fourth bump value", "BU,W,1,2,3,\r\n", 1, "(missing)"},
      {"value glued to a comment", "AP,W,1;note\r\n", 1, "\";\" inside a value"},
      {"text glued to a comment", "BS,W,AB;CD,\r\n", 1, "\";\" inside a value"},
      {"alarm point beyond the single range", "A1,W,10,\r\nA2,W,1e39,\r\n", 2, "1e39"},
      {"SpecType the monitor does not answer", "UJ,W,x,\r\n", 1, "\"x\" is out of range (0 to 2)"},
      {"SpecType missing", "UJ,W,,\r\n", 1, "command UJ"},
      {"Spec No too long", "BS,W,0123456789A,\r\n", 1, "longer than 10 characters"},
      {"Spec No not ASCII", "BS,W,\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88,\r\n", 1,
       "position 1"},
      {"Spec No with an accent", "BS,W,Caf\xC3\xA9,\r\n", 1, "position 4"},
      {"bump line with values beyond its four", "BU,W,2,3,1,1,9,9,\r\n", 1, "command BU: 6 values where the command takes 4"},
      {"Spec No with a comma inside quotes", "BS,W,'A,B',\r\n", 1, "command BS: 2 values where the command takes 1"},
      {"alarm point with a second value", "AP,W,1,\r\nA1,W,5,6,\r\n", 2, "command A1: 2 values"},
      {"gas line with a value after it", "GJ,W,H2S         100.0  0.5ppm ,1,\r\n", 1, "command GJ: 2 values"},
      {"a line longer than any saved line", "AP,W,1,\r\n; " + std::string(2000, 'x') + "\r\n", 2,
       "longer than 1024 characters"},
      {"more fields than the tokenizer holds", "AP,W,1,\r\nAP,W," + [] {
         // 300 "1," fields exceed the 256 a line may hold, so the second line is refused for its
         // field count.
         std::string many;
         for (int i = 0; i < 300; ++i) many += "1,";
         return many;
       }() + "\r\n", 2, "more than 256 fields"},
  });
}

// Checks that a string is well-formed UTF-8, judged by each lead byte: below 0x80 means one byte,
// 110xxxxx two, 1110xxxx three and 11110xxx four. Every following byte must be 10xxxxxx, and a
// sequence cut off by the end of the string fails. The long-value test uses it to prove a quoted
// value is never cut inside a character.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // (c >> 5) == 6 tests the top three bits for 110, (c >> 4) == 14 the top four for 1110, and (c
    // >> 3) == 30 the top five for 11110. Any other byte, such as a lone continuation byte, gives
    // 0 and fails.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A refusal quotes a long value by its start and length: a window shows the
// message in its log and a box, the command-line tool on one line.
TEST(SeqFile, ALongValueIsQuotedShortWithItsLength) {
  TempFolder dir("kv_seq_");
  const fs::path path = dir.path() / "long.seq";
  // Each bad value is about 900 characters long. accents holds "X" followed by 450 two-byte
  // characters, 901 bytes in all, and its expected length of 901 shows the count is in bytes.
  const std::string digits(900, '7'), accents = [] {
    std::string a = "X";
    for (int i = 0; i < 450; ++i) a += "\xC3\xA9";
    return a;
  }();
  struct Case {
    std::string line, length;
  } cases[] = {
      {"AP,W,x" + digits + ",", "901"},
      {"XT,W,G" + digits + ",", "901"},
      {"A1,W,1." + digits + ",", "902"},
      {"GJ,W," + digits + ",", "900"},
      {"BS,W," + digits + ",", "900"},
      {"SM,W," + digits + ",", "900"},
      {"BS,W," + accents + ",", "901"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 8));
    WriteFile(path, c.line + "\r\n");
    clsInstrument r = Sample();
    const std::string error = kv::LoadConfig(r, path);
    // The quoted start ends with a three-byte marker and " (N characters)", where N is the whole
    // value's length: "x" plus 900 digits gives 901, and "1." plus 900 digits gives 902.
    EXPECT_NE(error.find("\xE2\x80\xA6 (" + c.length + " characters)"), std::string::npos) << error;
    // The message may run at most 250 characters beyond the path, so a 900-character value can
    // never appear in full.
    EXPECT_LT(error.size(), path.string().size() + 250) << error;
    EXPECT_TRUE(ValidUtf8(error)) << error;
  }
  // A 40-character value is short enough to be quoted unchanged.
  EXPECT_EQ(kv::QuotedField(std::string(40, 'a')), std::string(40, 'a'));
}

TEST(SeqFile, OnlyNumbersAndTheSwitchedOffFormSetAnAlarmPoint) {
  std::vector<BadCase> cases;
  for (const std::string command : {"A1", "A2", "AS", "AW", "SA"})
    for (const std::string value : {"7.5ppm", "abc", "NaN", "inf", "12.5.0", "ALARM", "WARNING", "-5", "+5", "1e2", "&H10"})
      cases.push_back({command + " " + value, "AP,W,1,\r\n" + command + ",W," + value + ",\r\n", 2,
                       "command " + command + ": cannot read the value \"" + value + "\""});
  ExpectRefused(cases);
}

TEST(SeqFile, GasValuesMustFitTheirGas) {
  // The sample's gas has one decimal and a full scale of 100.
  ExpectRefused({
      {"wider than five characters", "A1,W,150.00,\r\n", 1, "\"150.00\" does not fit a field of 5 characters at 1"},
      {"more decimals than the gas", "A2,W,10.55,\r\n", 1, "command A2: the value \"10.55\""},
      {"cut at the gas's decimals", "GJ,W,H2S        50.00 0.05ppm ,\r\nA1,W,150.0,\r\n", 2, "\"150.0\""},
      {"gas line after the value", "AS,W,10.5,\r\nGJ,W,H2S          100    1ppm ,\r\n", 1, "command AS"},
      {"full scale cut at the gas's decimals", "GJ,W,H2S          1000.001ppm ,\r\n", 1, "command GJ: the value \"100\""},
      {"the record's own value no longer fits", "GJ,W,H2S        5.0000.001ppm ,\r\n", 1, "command GJ: the value \"10\""},
  });
}

// A missing file, a folder given as the file and a save into a folder that does not exist must
// each return a message. The failed loads leave the record unchanged.
TEST(SeqFile, FileErrorsAreReported) {
  TempFolder dir("kv_seq_");
  clsInstrument r = Sample();
  const clsInstrument before = r;
  EXPECT_NE(kv::LoadConfig(r, dir.path() / "none.seq"), "");
  EXPECT_NE(kv::LoadConfig(r, dir.path()), "");  // a folder is not an empty file
  EXPECT_TRUE(r == before);
  EXPECT_NE(kv::SaveConfig(r, dir.path() / "no-folder" / "x.seq"), "");
}

// The optional list receives the commands the file does not set, in export order, and it is
// replaced rather than appended to, as the stale entry shows. Then SJ and A2 are cut out.
// "a2,w,5," appears only inside a comment, and SJ returns in lower case at the end, so only A2 is
// reported.
TEST(SeqFile, CommandsAFileLeavesOutAreNamedInOrder) {
  TempFolder dir("kv_seq_");
  const fs::path path = dir.path() / "part.seq";
  ASSERT_EQ(kv::SaveConfig(Sample(), path), "");
  clsInstrument r;
  std::vector<std::string> notSet{"stale"};
  ASSERT_EQ(kv::LoadConfig(r, path, &notSet), "");
  EXPECT_TRUE(notSet.empty());

  std::string text = ReadFile(path);
  for (const char* drop : {"SJ,W,", "A2,W,"}) {
    const auto at = text.find(drop);
    ASSERT_NE(at, std::string::npos);
    // Erases from the command through its LF, taking the whole CRLF-ended line.
    text.erase(at, text.find('\n', at) - at + 1);
  }
  WriteFile(path, "; only a comment: a2,w,5,\r\n" + text + "sj,w,1,\r\n");  // keys in any case
  ASSERT_EQ(kv::LoadConfig(r, path, &notSet), "");
  EXPECT_EQ(notSet, std::vector<std::string>{"A2"});
}

// The old file is longer than the new text, so any leftover tail of its 10000 bytes would show in
// the comparison.
TEST(SeqFile, SaveReplacesAnExistingFile) {
  TempFolder dir("kv_seq_");
  WriteFile(dir.path() / "old.seq", std::string(10000, 'x'));
  ASSERT_EQ(kv::SaveConfig(Sample(), dir.path() / "old.seq"), "");
  EXPECT_EQ(ReadFile(dir.path() / "old.seq"), kv::SeqFileText(Sample()));
}

// Each case makes the sample unsavable. The message must contain the path and each "command
// property" fragment listed, and the file must keep its old contents. With GasPoint 2, Warning 150
// needs "150.00", six characters. Alarm 1000 and Twa 99999 are both named, so the save does not
// stop at the first bad value.
TEST(SeqFile, SaveRefusesValuesItsFieldsWouldCut) {
  struct Case {
    const char* name;
    std::function<void(clsInstrument&)> set;
    std::vector<std::string> named;  // each setting and value the refusal names
  };
  const Case cases[] = {
      {"gas value wider than its field at the gas's decimals",
       [](clsInstrument& r) { r.setGasPoint(0, 2), r.setGasDesit(0, 0.05f), r.setWarning(0, 150); },
       {"A1 Warning: the value \"150\" does not fit a field of 5 characters at 2 decimals"}},
      {"every value that does not fit is named",
       [](clsInstrument& r) { r.setAlarm(0, 1000), r.setTwa(0, 99999); },
       {"A2 Alarm: the value \"1000\"", "AW Twa: the value \"99999\""}},
      {"more decimals than the gas", [](clsInstrument& r) { r.setAutoCalib(0, 10.25f); }, {"SA AutoCalib"}},
      {"full scale", [](clsInstrument& r) { r.setGasFullScale(0, 1000); }, {"GJ GasFullScale: the value \"1000\""}},
      {"Spec No too long", [](clsInstrument& r) { r.setSpecNo("0123456789AB"); },
       {"BS SpecNo: \"0123456789AB\": longer than 10 characters"}},
      {"Spec No not ASCII", [](clsInstrument& r) { r.setSpecNo("Caf\xC3\xA9"); }, {"BS SpecNo"}},
      {"gas name beyond what the file keeps", [](clsInstrument& r) { r.setGasName(0, "ABCDEFGHIJK"); },
       {"GJ GasName"}},
      {"gas unit too long", [](clsInstrument& r) { r.setGasUnit(0, "%VOL!"); }, {"GJ GasUnit"}},
      {"negative whole number", [](clsInstrument& r) { r.setBumpFailAfter(-1); }, {"BU BumpFailAfter", "\"-1\""}},
      {"SpecType the monitor does not answer", [](clsInstrument& r) { r.setSpecType("A1"); }, {"UJ SpecType"}},
  };
  TempFolder dir("kv_seq_");
  const fs::path path = dir.path() / "kept.seq";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, "old contents");
    clsInstrument r = Sample();
    c.set(r);
    const std::string error = kv::SaveConfig(r, path);
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    for (const auto& n : c.named) EXPECT_NE(error.find(n), std::string::npos) << n << "\n" << error;
    EXPECT_EQ(ReadFile(path), "old contents");
  }
  // Values that do not need their field are no reason to refuse.
  clsInstrument r = Sample();
  r.setWarning(0, -101), r.setsendA2(false), r.setAlarm(0, 5000);
  EXPECT_EQ(kv::SaveConfig(r, path), "");
}

// Commands passed to SeqFileText that have a send flag, here AT and A2, are written as "-----"; BS
// and AP, which have none, keep their values. Loading the dashes keeps the record's own AlarmO2
// and clears sendAT, yet counts AT as present, so the not-set list stays empty. An unsent setting
// is also left out of the change flags for a complete write, while AlarmMode is included.
TEST(SeqFile, TheO2AlarmSettingNotSentStaysAsItWas) {
  clsInstrument source = Sample();
  const std::string text = kv::SeqFileText(source, {"AT", "A2", "BS", "AP"});
  EXPECT_NE(text.find("\r\nAT,W,-----,\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nA2,W,-----,\r\n"), std::string::npos) << text;
  // Settings without a send flag have no such form.
  EXPECT_NE(text.find("BS,W,SPEC-01   ,\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nAP,W,1,\r\n"), std::string::npos) << text;

  TempFolder dir("kv_seq_");
  WriteFile(dir.path() / "a.seq", text);
  clsInstrument target;
  target.setAlarmO2(0);
  std::vector<std::string> notSet;
  ASSERT_EQ(kv::LoadConfig(target, dir.path() / "a.seq", &notSet), "");
  EXPECT_TRUE(notSet.empty());
  EXPECT_EQ(target.AlarmO2(), 0);
  EXPECT_FALSE(target.sendAT());
  // Saved again, it stays unsent; marked for a complete write, it is not written.
  EXPECT_NE(kv::SeqFileText(target).find("\r\nAT,W,-----,\r\n"), std::string::npos);
  target.SetChangeFlags(true, false);
  EXPECT_FALSE(target.Change_AlarmO2());
  EXPECT_FALSE(target.Change_Alarm(0));
  EXPECT_TRUE(target.Change_AlarmMode());

  // A number sends it again; a cleared record sends it.
  WriteFile(dir.path() / "b.seq", "AT,W,1,\r\n");
  // A number on the AT line turns sending back on, and ClearDatas also restores sendAT to true.
  ASSERT_EQ(kv::LoadConfig(target, dir.path() / "b.seq"), "");
  EXPECT_TRUE(target.sendAT());
  target.setsendAT(false);
  target.ClearDatas();
  EXPECT_TRUE(target.sendAT());

  // Numbers of settings without a send flag cannot be left unsent.
  WriteFile(dir.path() / "c.seq", "BU,W,-----,-----,-----,-----,\r\n");
  // BU has no send flag, so dashes there are a bad value and the load fails.
  EXPECT_NE(kv::LoadConfig(target, dir.path() / "c.seq"), "");
}

// Collects the read command of every slot of the link and asks which file commands none of them
// reads. Only AT is missing, and passing that list to SeqFileText writes AT as not sent.
TEST(SeqFile, ASavedReadGivesWhatTheReadDoesNotReadAsNotSent) {
  kv::uclTqif link;
  std::vector<std::string> bodies;
  for (int slot = 0; slot < kv::uclTqif::kReadSlots; ++slot) bodies.push_back(link.ReadCommand(slot));
  const auto notRead = kv::SeqCommandsNotRead(bodies);
  EXPECT_EQ(notRead, std::vector<std::string>{"AT"});
  EXPECT_NE(kv::SeqFileText(Sample(), notRead).find("\r\nAT,W,-----,\r\n"), std::string::npos);
}

}  // namespace
