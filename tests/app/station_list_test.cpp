#include "app/station_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/texts.h"
#include "support/test_files.h"

using kv::app::ParseStationFile;
using kv::app::StationList;

namespace {

kv::clsInstrument Record() {
  kv::clsInstrument r;
  for (int i = 0; i < kv::app::kStationCount; ++i) r.setStationList(i, "ST" + std::to_string(i));
  r.setStationList(5, "   INDENTED");
  r.setStationList(6, "");
  r.ClearChangeFlags();
  return r;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + ",NAME" + std::to_string(i) + "\r\n";
  return text;
}

TEST(StationList, NamesAreCheckedWhole) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"", true},
      {"NORTH GATE-1_A/B", true},
      {"<>", true},
      {"                ", true},
      {"ABCDEFGHIJKLMNOP", true},
      {"ABCDEFGHIJKLMNOPQ", false},         // 17 characters
      {"ABCDEFGHIJKLMNOP*", false},         // the bad one beyond the 16th
      {"NORTH,GATE", false},
      {"TAB\tNAME", false},
      {"caf\xC3\xA9", false},
      {"A*", false},
  };
  for (const auto& c : cases) {
    StationList list;
    list.SetName(9, c.name);
    EXPECT_EQ(list.Invalid(9), !c.ok) << c.name;
    EXPECT_EQ(list.FirstInvalid(), c.ok ? -1 : 9) << c.name;
    EXPECT_EQ(list.Name(9), c.name);  // kept as it is, even when red
  }
}

TEST(StationList, LeftSpaces) {
  struct Case {
    const char* text;
    int n;
  } cases[] = {{"", 0}, {"ABC", 0}, {"   ABC", 3}, {"    ", 4}, {" A B ", 1}};
  for (const auto& c : cases) EXPECT_EQ(kv::app::LeftSpaces(c.text), c.n) << '"' << c.text << '"';
}

TEST(StationList, ParsingTakesTheLinePositionAndTheRestOfTheLine) {
  const auto f = ParseStationFile("12,NORTH,GATE\r\n4,ABC\r\n5,\r\n7\tTAB  NAME \n\n9,,A,,B\r7,   LEFT\r\nlast,line");
  ASSERT_EQ(f.names.size(), 8u);
  EXPECT_EQ(f.names[0], "NORTH,GATE");
  EXPECT_EQ(f.names[1], "ABC");
  EXPECT_EQ(f.names[2], "");  // an empty name, not the line before's
  EXPECT_EQ(f.names[3], "TAB  NAME ");
  EXPECT_EQ(f.names[4], "");
  EXPECT_EQ(f.names[5], "A,B");
  EXPECT_EQ(f.names[6], "   LEFT");
  EXPECT_EQ(f.names[7], "line");
  EXPECT_EQ(ParseStationFile("1,A\r\n2,B\r\n").names.size(), 2u);
  EXPECT_EQ(ParseStationFile("").names.size(), 0u);
}

TEST(StationList, ImportTakes256LinesAndCountsTheRest) {
  const auto f = ParseStationFile(Lines(300));
  ASSERT_EQ(f.names.size(), 256u);
  EXPECT_EQ(f.names[255], "NAME256");
  EXPECT_EQ(f.ignoredLines, 44);
  EXPECT_EQ(ParseStationFile(Lines(256)).ignoredLines, 0);

  kvtest::TempFolder folder;
  kvtest::WriteFile(folder.path() / "s.csv", Lines(300));
  StationList list(Record());
  const auto result = list.ImportFile(folder.path() / "s.csv");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.stations, 256);
  EXPECT_EQ(result.ignoredLines, 44);
  EXPECT_EQ(list.Name(0), "NAME1");
  EXPECT_EQ(list.Name(255), "NAME256");
}

TEST(StationList, ImportMarksEveryImportedStationAndKeepsTheRest) {
  kvtest::TempFolder folder;
  kvtest::WriteFile(folder.path() / "s.csv", "12,NORTH,GATE\r\n1,ST1\r\n4,ABC\r\n5,\r\n");
  kv::clsInstrument r = Record();
  StationList list(r);
  ASSERT_EQ(list.ImportFile(folder.path() / "s.csv").error, "");
  EXPECT_EQ(list.Name(0), "NORTH,GATE");
  EXPECT_TRUE(list.Invalid(0));
  EXPECT_EQ(list.Name(2), "ABC");
  EXPECT_EQ(list.Name(3), "");
  EXPECT_FALSE(list.Invalid(3));
  EXPECT_EQ(list.Name(4), "ST4");
  EXPECT_FALSE(list.Imported(4));
  list.SetName(0, "NORTH GATE");
  list.ApplyTo(r);
  EXPECT_EQ(r.StationList(0), "NORTH GATE");
  EXPECT_TRUE(r.Change_StationList(1));  // unchanged, but imported: sent
  EXPECT_EQ(r.StationList(3), "");
  EXPECT_TRUE(r.Change_StationList(3));
  EXPECT_FALSE(r.Change_StationList(4));
}

TEST(StationList, ExportThenImportGivesTheSameList) {
  const kv::clsInstrument r = Record();
  const StationList list(r);
  const std::string text = list.ExportText();
  EXPECT_EQ(text.substr(0, 9), "1,ST0\r\n2,");
  EXPECT_NE(text.find("\r\n6,   INDENTED\r\n7,\r\n8,ST7\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 13), "\r\n256,ST255\r\n");

  kvtest::TempFolder folder;
  const auto path = folder.path() / "Station.csv";
  ASSERT_EQ(list.ExportFile(path), "");
  EXPECT_EQ(kvtest::ReadFile(path), text);
  StationList back;
  ASSERT_EQ(back.ImportFile(path).error, "");
  kv::clsInstrument again = r;
  back.ApplyTo(again);
  for (int i = 0; i < kv::app::kStationCount; ++i) {
    EXPECT_EQ(back.Name(i), list.Name(i)) << i;
    EXPECT_TRUE(again.Change_StationList(i)) << i;
  }
}

TEST(StationList, AFailedExportSaysWhyAndLeavesTheOldFile) {
  kvtest::TempFolder folder;
  const StationList list(Record());
  EXPECT_NE(list.ExportFile(folder.path() / "missing" / "Station.csv"), "");
  EXPECT_NE(list.ExportFile(folder.path()), "");  // a folder
  const auto path = folder.path() / "Station.csv";
  kvtest::WriteFile(path, "1,OLD\r\n");
  ::chmod(folder.str().c_str(), 0500);
  const std::string error = list.ExportFile(path);
  ::chmod(folder.str().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_NE(error, "");
    EXPECT_EQ(kvtest::ReadFile(path), "1,OLD\r\n");
  }
}

// Without a separator a line reads as a number with an empty name: the whole
// list would be blanked without a word.
TEST(StationList, LinesWithoutASeparatorAreRefusedByNumber) {
  const struct {
    const char* name;
    std::string file;
    int line, count;
  } cases[] = {
      {"names only", "NORTH\r\nSOUTH\r\n", 1, 2},
      {"numbers only", "1\r\n2\r\n3\r\n", 1, 3},
      {"a blank instead of a comma", "1,A\r\n2 B\r\n3,C\r\n", 2, 1},
      {"an empty line", "1,A\n\n3\tC\n", 2, 1},
  };
  kvtest::TempFolder folder;
  const auto path = folder.path() / "s.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::WriteFile(path, c.file);
    StationList list(Record());
    const std::string error = list.ImportFile(path).error;
    EXPECT_EQ(error, kv::LoadText(5706, {path.string(), std::to_string(c.line), std::to_string(c.count)}));
    EXPECT_EQ(list.Name(0), "ST0");
    EXPECT_FALSE(list.Imported(0));
  }
  // Lines after the 256th are not taken, so not looked at.
  kvtest::WriteFile(path, Lines(256) + "END OF LIST\r\n");
  StationList list(Record());
  EXPECT_EQ(list.ImportFile(path).error, "");
}

TEST(StationList, AnUnreadableImportChangesNothing) {
  kvtest::TempFolder folder;
  StationList list(Record());
  EXPECT_NE(list.ImportFile(folder.path() / "none.csv").error, "");
  EXPECT_NE(list.ImportFile(folder.path()).error, "");
  EXPECT_EQ(list.Name(0), "ST0");
  EXPECT_FALSE(list.Imported(0));
}


TEST(StationList, ImportingWhatIsNoFileSaysItRefusedToRead) {
  kvtest::TempFolder folder;
  const std::filesystem::path fifo = folder.path() / "stations.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero"), folder.path()}) {
    StationList list(Record());
    const std::string error = list.ImportFile(path).error;
    EXPECT_EQ(error.rfind("Refused to read \"" + path.string() + "\"", 0), 0u) << error;
    EXPECT_EQ(error.find("write"), std::string::npos) << error;
    EXPECT_EQ(list.Name(0), "ST0");
    EXPECT_FALSE(list.Imported(0));
  }
}

}  // namespace
