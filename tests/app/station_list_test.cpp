/*
 * Tests the station name list that sits between a clsInstrument's names and a CSV file.
 * ParseStationFile turns text of "number,name" lines into entries and problems. A file's station
 * numbers run from 1 to 256, while indices are 0-based. StationList copies names from a record and
 * changes them through SetName or ImportFile. It checks each name with Invalid, FirstInvalid and
 * StationNameProblem, and ApplyTo writes the names back, setting change flags for imported
 * stations. Export and import round-trip, and a refused import or a failed export leaves the list
 * or the old file as it was.
 */
#include "app/station_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/texts.h"
#include "support/test_files.h"

using kv::app::ParseStationFile;
using kv::app::StationList;

namespace {

// Gives every station "ST<i>", then gives station 5 leading blanks and station 6 an empty name as
// edge cases. Change flags are cleared so that later Change_StationList checks see only what
// ApplyTo marks. Each call builds a fresh record, so tests compare against Record() as the
// untouched original.
kv::clsInstrument Record() {
  kv::clsInstrument r;
  for (int i = 0; i < kv::app::kStationCount; ++i) r.setStationList(i, "ST" + std::to_string(i));
  r.setStationList(5, "   INDENTED");
  r.setStationList(6, "");
  r.ClearChangeFlags();
  return r;
}

// The cases set the rule: at most 16 characters; blanks and -_/<> are accepted; a comma, TAB,
// non-ASCII byte or '*' anywhere makes the name invalid.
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
    // Station 9 is the only name set; FirstInvalid returning -1 for the valid cases shows a fresh
    // list's other names are all valid.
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
  // Only leading blanks count: " A B " gives 1, and an all-blank "    " gives 4.
  for (const auto& c : cases) EXPECT_EQ(kv::app::LeftSpaces(c.text), c.n) << '"' << c.text << '"';
}

// The number in front places the name, whatever the line's position.
TEST(StationList, TheNumberPlacesEachName) {
  struct Case {
    const char* what;
    std::string file;
    int station;  // 0-based
    const char* name;
  } cases[] = {
      {"out of order", "12,TWELVE\r\n1,ONE\r\n", 11, "TWELVE"},
      {"out of order, the other", "12,TWELVE\r\n1,ONE\r\n", 0, "ONE"},
      {"the last station", "256,LAST\n", 255, "LAST"},
      {"a TAB", "7\tTAB  NAME \n", 6, "TAB  NAME "},
      {"leading blanks kept", "7,   LEFT\r\n", 6, "   LEFT"},
      {"an empty name", "5,\r\n", 4, ""},
      {"a quoted name", "9,\"NORTH GATE\"\r\n", 8, "NORTH GATE"},
      {"a quoted number", "\"9\",\"NORTH GATE\"\r\n", 8, "NORTH GATE"},
      {"quoted blanks kept", "9,\"  IN\"\r\n", 8, "  IN"},
      {"a separator inside quotes", "9,\"A,B\"\r\n", 8, "A,B"},
      {"a doubled quote", "9,\"SAY \"\"HI\"\"\"\r\n", 8, "SAY \"HI\""},
      {"blanks around the number", " 010 ,TEN\r\n", 9, "TEN"},
      {"empty columns after the name", "3,C,,\r\n", 2, "C"},
      {"more fields joined", "12,NORTH,GATE\r\n", 11, "NORTH,GATE"},
      {"CR line ends", "1,A\r2,B\r", 1, "B"},
      {"no line end at the end", "1,A\r\n4,D", 3, "D"},
      {"a byte-order mark before the first number", "\xEF\xBB\xBF" "1,FIRST\r\n", 0, "FIRST"},
  };
  // File numbers are 1-based, so "12,TWELVE" lands at index 11 and " 010 " at 9. Extra non-empty
  // fields are joined back with commas, but empty trailing columns are dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = ParseStationFile(c.file);
    // gtest streams the message only on failure, so front() is reached only when problems is not
    // empty.
    EXPECT_TRUE(f.problems.empty()) << f.problems.front().text;
    // Entries keep file order, not station order, so the case's station is searched for rather
    // than indexed.
    const auto it = std::find_if(f.entries.begin(), f.entries.end(), [&](const auto& e) { return e.station == c.station; });
    ASSERT_NE(it, f.entries.end());
    EXPECT_EQ(it->name, c.name);
  }
}

// Only the first non-blank line can be a header; headerLine is its 1-based line number, or 0 when
// there is none.
TEST(StationList, AHeaderLineIsRecognisedAndSkipped) {
  for (const char* header : {"No,Name\r\n", "\"Number\",\"Station\"\r\n", "Station\r\n", "\xE7\x95\xAA\xE5\x8F\xB7,NAME\r\n"}) {
    SCOPED_TRACE(header);
    const auto f = ParseStationFile(std::string(header) + "1,ONE\r\n2,TWO\r\n");
    EXPECT_TRUE(f.problems.empty());
    EXPECT_EQ(f.headerLine, 1);
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.entries[0].station, 0);
    EXPECT_EQ(f.entries[0].name, "ONE");
  }
  // Only the first line can be one; blank lines before it do not count.
  EXPECT_EQ(ParseStationFile("\r\nNo,Name\r\n1,A\r\n").headerLine, 2);
  EXPECT_EQ(ParseStationFile("1,A\r\n").headerLine, 0);
  // A header-like line after data is not taken as a header; it counts as one problem.
  EXPECT_EQ(ParseStationFile("1,A\r\nNo,Name\r\n").problems.size(), 1u);
}

// A line that places no name refuses the file: taking the rest would put
// names in places the user did not mean.
TEST(StationList, LinesThatPlaceNoNameRefuseTheFile) {
  const struct {
    const char* what;
    std::string file;
    std::string first;  // the first problem
    int count;
  } cases[] = {
      {"names only", "NORTH\r\nSOUTH\r\nEAST\r\n", kv::LoadText(5920, {"2"}), 2},
      {"numbers only", "1\r\n2\r\n", kv::LoadText(5925, {"1"}), 2},
      {"a blank instead of a comma", "1,A\r\n2 B\r\n3,C\r\n", kv::LoadText(5925, {"2"}), 1},
      {"a word for a number", "1,A\r\nTWO,B\r\n", kv::LoadText(5921, {"2", "TWO"}), 1},
      {"station 0", "0,ZERO\r\n", kv::LoadText(5921, {"1", "0"}), 1},
      {"station 257", "1,A\r\n257,TOO FAR\r\n", kv::LoadText(5921, {"2", "257"}), 1},
      {"a negative number", "1,A\r\n-3,B\r\n", kv::LoadText(5921, {"2", "-3"}), 1},
      {"a number given twice", "4,A\r\n5,B\r\n4,C\r\n", kv::LoadText(5922, {"3", "4", "1"}), 1},
      {"an open quote", "4,\"A\r\n", kv::LoadText(5923, {"1"}), 1},
      {"text after a quote", "4,\"A\"B\r\n", kv::LoadText(5924, {"1"}), 1},
  };
  kvtest::TempFolder folder;
  const auto path = folder.path() / "s.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = ParseStationFile(c.file);
    ASSERT_FALSE(f.problems.empty());
    EXPECT_EQ(f.problems.front().text, c.first);
    EXPECT_EQ(static_cast<int>(f.problems.size()), c.count);

    // The same text, imported from a file, must be refused as a whole with the path, the first
    // problem and the count. The first six stations keep their names and none is marked as
    // imported.
    kvtest::WriteFile(path, c.file);
    StationList list(Record());
    EXPECT_EQ(list.ImportFile(path).error, kv::LoadText(5926, {path.string(), c.first, std::to_string(c.count)}));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(list.Name(i), Record().StationList(i)) << i;
      EXPECT_FALSE(list.Imported(i)) << i;
    }
  }
  // A file holding only a header and a blank line places no station and gets an error of its own.
  kvtest::WriteFile(path, "No,Name\r\n\r\n");
  StationList list(Record());
  EXPECT_EQ(list.ImportFile(path).error, kv::LoadText(5932, {path.string()}));
}

// Four stations come from the file, and one, "NORTH,GATE", is invalid because of its comma.
TEST(StationList, ImportMarksEveryImportedStationAndKeepsTheRest) {
  kvtest::TempFolder folder;
  kvtest::WriteFile(folder.path() / "s.csv", "No,Name\r\n12,NORTH,GATE\r\n2,ST1\r\n3,\"ABC\"\r\n4,\r\n");
  kv::clsInstrument r = Record();
  StationList list(r);
  const auto result = list.ImportFile(folder.path() / "s.csv");
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.stations, 4);
  EXPECT_EQ(result.invalid, 1);
  EXPECT_TRUE(result.header);
  EXPECT_EQ(list.Name(11), "NORTH,GATE");
  EXPECT_TRUE(list.Invalid(11));
  EXPECT_EQ(list.Name(0), "ST0");  // not in the file
  EXPECT_FALSE(list.Imported(0));
  EXPECT_EQ(list.Name(2), "ABC");
  EXPECT_EQ(list.Name(3), "");
  EXPECT_FALSE(list.Invalid(3));
  // Correcting the invalid name before ApplyTo is what lets the fixed name reach the record.
  list.SetName(11, "NORTH GATE");
  list.ApplyTo(r);
  EXPECT_EQ(r.StationList(11), "NORTH GATE");
  EXPECT_TRUE(r.Change_StationList(1));  // unchanged, but imported: sent
  EXPECT_EQ(r.StationList(3), "");
  EXPECT_TRUE(r.Change_StationList(3));
  // Stations missing from the file stay unflagged; the imported empty name at index 3 is flagged.
  EXPECT_FALSE(r.Change_StationList(4));
  EXPECT_FALSE(r.Change_StationList(0));
}

// An empty result means the name is accepted. Otherwise the result is a specific reason, then a
// space, then the general 16-character rule. A length reason gives the limit and the actual
// length, 17 here; a bad character is named, with a tab shown as "TAB".
TEST(StationList, ARedNameSaysWhy) {
  EXPECT_EQ(kv::app::StationNameProblem("NORTH GATE"), "");
  EXPECT_EQ(kv::app::StationNameProblem(""), "");
  const std::string rule = kv::LoadText(5584, {"16"});
  EXPECT_EQ(kv::app::StationNameProblem("ABCDEFGHIJKLMNOPQ"), kv::LoadText(5930, {"16", "17"}) + " " + rule);
  EXPECT_EQ(kv::app::StationNameProblem("NORTH,GATE"), kv::LoadText(5931, {","}) + " " + rule);
  EXPECT_EQ(kv::app::StationNameProblem("A\tB"), kv::LoadText(5931, {"TAB"}) + " " + rule);
}

TEST(StationList, ExportThenImportGivesTheSameList) {
  const kv::clsInstrument r = Record();
  const StationList list(r);
  const std::string text = list.ExportText();
  // Each station is written as "number,name\r\n" with 1-based numbers and no header. Leading
  // blanks are kept and an empty name is written as "7,".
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
  // Every line of the exported file is imported, so ApplyTo flags all 256 stations, even though no
  // name changed.
  for (int i = 0; i < kv::app::kStationCount; ++i) {
    EXPECT_EQ(back.Name(i), list.Name(i)) << i;
    EXPECT_TRUE(again.Change_StationList(i)) << i;
  }
}

TEST(StationList, AFailedExportSaysWhyAndLeavesTheOldFile) {
  kvtest::TempFolder folder;
  const StationList list(Record());
  // The first two targets fail: one has a missing parent folder, and the other is a folder itself.
  EXPECT_NE(list.ExportFile(folder.path() / "missing" / "Station.csv"), "");
  EXPECT_NE(list.ExportFile(folder.path()), "");  // a folder
  const auto path = folder.path() / "Station.csv";
  kvtest::WriteFile(path, "1,OLD\r\n");
  ::chmod(folder.str().c_str(), 0500);
  const std::string error = list.ExportFile(path);
  ::chmod(folder.str().c_str(), 0700);
  // Root ignores permission bits, so the read-only case is checked only for other users.
  if (::geteuid() != 0) {
    EXPECT_NE(error, "");
    EXPECT_EQ(kvtest::ReadFile(path), "1,OLD\r\n");
  }
}

TEST(StationList, AnUnreadableImportChangesNothing) {
  kvtest::TempFolder folder;
  StationList list(Record());
  // Both a missing file and a folder give an error, and the list loaded from Record stays
  // unchanged.
  EXPECT_NE(list.ImportFile(folder.path() / "none.csv").error, "");
  EXPECT_NE(list.ImportFile(folder.path()).error, "");
  EXPECT_EQ(list.Name(0), "ST0");
  EXPECT_FALSE(list.Imported(0));
}


TEST(StationList, ImportingWhatIsNoFileSaysItRefusedToRead) {
  kvtest::TempFolder folder;
  const std::filesystem::path fifo = folder.path() / "stations.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks while there is no writer, and /dev/zero never ends. Each of
  // these, like a folder, must be refused before any read, with a message that starts "Refused to
  // read" and does not mention writing.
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
