/*
 * Tests the settings log that records one CSV line per read or write of a monitor's settings. Each
 * test gets its own TempFolder, and the log lands there as KV7300_Setting plus an optional suffix
 * plus .csv. The header row, the per-column text and the checks run before a write are pinned
 * against the fixed instrument record built by Monitor(). The full-disk cases run the append in a
 * forked child under a file-size limit, so the write fails partway and the file left behind can be
 * inspected.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "files/program_values.h"
#include "base/texts.h"
#include "files/update_log.h"
#include "record/cls_instrument.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kv::clsInstrument;
using kv::KvDate;
using kvtest::ReadFile;
using kvtest::TempFolder;

// Splits the file text on CRLF. A final CRLF adds no empty last line, because pos jumps to the end
// of the text. Empty text gives no lines, and a last line without CRLF is still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    out.push_back(text.substr(pos, end - pos));
    // When no CRLF is left, end is npos, so substr takes the rest of the text and the loop stops.
    pos = end == std::string::npos ? text.size() : end + 2;
  }
  return out;
}

// Splits one CSV line on every comma without any quoting, so a field that holds a comma counts as
// two fields.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, ',')) out.push_back(field);
  // getline yields nothing for a trailing empty field, so "a," would give one field instead of
  // two. This adds it back. An empty line gives zero fields.
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

// The fixed PC time passed to every call, so the date columns can be compared as exact text.
const KvDate kNow = KvDate::fromPartsOrThrow(2024, 6, 1, 12, 30, 15);

// A record whose settings each map to a known column text in DataLineColumns. A change here must
// be mirrored in that table.
clsInstrument Monitor() {
  clsInstrument r;
  r.setSerialNo("SN0001");
  r.setSpecNo("SP-9");
  r.setRomNumber(123);
  r.setSUM("A1B2");
  r.setStationID("STATION-A");
  r.setUserID("USER-1");
  r.setSysDateOffset(KvDate(1.5));  // the monitor runs a day and a half behind
  r.setAlarmMode(1);
  r.setCalLimit(90);
  r.setDispCalLimit(1);
  r.setCalCheck(1);
  r.setIntervals(300);
  r.setLogOverWrite(0);
  r.setLcdBackLight(30);
  r.setAutoZero(1);
  r.setDemandZero(0);
  r.setautoBackLight(1);
  r.setFlowLevel(120);
  r.setpressOffset(-3);
  r.setAlarmOnOff(1);
  // The comma operator here only chains four setter calls in one statement.
  r.setBumpTime(5), r.setBumpThreshold(3), r.setBumpFailCalTime(2), r.setBumpFailAfter(1);
  r.setGasName(0, "H2S");
  r.setGasEnabled(0, true);
  r.setGasPoint(0, 1);
  // A TWA of -101 is a negative value, and its gas column prints as "*****" (column 31).
  r.setWarning(0, 10), r.setAlarm(0, 30), r.setStel(0, 15), r.setTwa(0, -101), r.setAutoCalib(0, 10);
  r.setCalibDate(0, KvDate::fromPartsOrThrow(2024, 5, 20, 9, 5, 0));
  r.setCalibBefore(0, 9.5f);
  r.setCalibAfter(0, 10);
  // Names every station slot ST1, ST2, and so on, so the first and last station columns (36 and
  // 291) can be checked by name.
  for (int i = 0; i < clsInstrument::kStations; ++i) r.setStationList(i, "ST" + std::to_string(i + 1));
  r.setConfirmation(1);
  r.setBias(-250);
  // The value is wider than four hex digits, so column 294 shows only the low four, "ABCD".
  r.setPumpRatio(0x1ABCD);
  r.setBuzzerType(0);
  return r;
}

// The language is process-wide state, and one test switches it to Japanese. Both SetUp and
// TearDown reset it, so no test inherits another test's language.
class UpdateLog : public ::testing::Test {
 protected:
  void SetUp() override { kv::SetLanguage(kv::Language::English); }
  void TearDown() override { kv::SetLanguage(kv::Language::English); }
  TempFolder dir{"kv_ulog_"};
};

TEST_F(UpdateLog, FirstCallWritesHeaderAndLineLaterCallsOneLineEach) {
  const fs::path file = dir.path() / "KV7300_Setting.csv";
  // The first call finds no file, so it writes the header row and the data row together.
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogRead, kNow), "");
  auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogWrite, kNow), "");
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogWriteId, kNow), "");
  const std::string text = ReadFile(file);
  lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u);
  // Every line, the last one included, must end in CRLF, so the next append starts on a fresh
  // line.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(lines[0].rfind("Action,PC Date/Time,", 0), 0u);
  EXPECT_EQ(lines[1].rfind("Read,", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Write,", 0), 0u);
  EXPECT_EQ(lines[3].rfind("WriteID,", 0), 0u);
  // The header and every data line have the same 295 fields: 35 fixed columns, 256 station columns
  // and 4 trailing ones.
  for (const auto& l : lines) EXPECT_EQ(Split(l).size(), 295u);
}

TEST_F(UpdateLog, HeaderTitlesInOrder) {
  std::string expected =
      "Action,PC Date/Time,KV-7300 Date/Time,Serial No.,Spec No,ROM,SUM,Station ID,User ID,Alarm pattern,"
      "Cal.Interval(Days),Cal.Limit Display,Cal.Limit Check,Interval Trend Time (Sec),Logger Over Write,"
      "LCD Backlight Time(1-255sec),Auto Zero Adjustment,Zero Adjustment on demand,Auto BackLight,Minimun Flow ,"
      "PressureSensorOffset,Alarm Function,Bump Test Time(sec),Bump Test Threshold(%),"
      "Calibration Time(sec) after Bump Test Failed,Calibration after Bump Test Failed,Gas,Warning,Alarm,STEL,TWA,"
      "Auto Cal.,Last Calibration Date,Before Last Calibration,After Last Calibration";
  // Station1 to Station256 fill columns 36 to 291.
  for (int i = 1; i <= 256; ++i) expected += ",Station" + std::to_string(i);
  expected += ",Confermation Beep,Bias,Pump Ratio,BuzzerVolume\r\n";
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogRead, kNow), "");
  const std::string text = ReadFile(dir.path() / "KV7300_Setting.csv");
  // Compares the whole first line, CRLF included, byte for byte. Any change to a title must be
  // made here too.
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), expected);
}

TEST_F(UpdateLog, HeaderFollowsTheLanguage) {
  kv::SetLanguage(kv::Language::Japanese);
  const auto header = kv::UpdateLogHeader();
  // The translated header keeps the same 295 titles in the same order.
  ASSERT_EQ(header.size(), 295u);
  EXPECT_EQ(header[0], kv::RawText(9004, kv::Language::Japanese));
  EXPECT_EQ(header[26], kv::RawText(5648, kv::Language::Japanese));
  // Some titles stay the same in every language: ROM, and the Station1-style names (index 35 is
  // column 36).
  EXPECT_EQ(header[5], "ROM");
  EXPECT_EQ(header[35], "Station1");
  EXPECT_EQ(header[294], kv::RawText(8047, kv::Language::Japanese));
  // A comma inside a translated title would shift every column after it.
  for (const auto& h : header) EXPECT_EQ(h.find(','), std::string::npos) << h;
}

TEST_F(UpdateLog, DataLineColumns) {
  const auto c = kv::UpdateLogColumns(Monitor(), kv::kLogWrite, kNow);
  ASSERT_EQ(c.size(), 295u);
  // Column numbers here start at 1, and the loop below subtracts 1. Column 3 is the PC time minus
  // the 1.5-day offset: 2024/06/01 12:30:15 minus 36 hours gives 2024/05/31 00:30:15.
  const std::pair<int, const char*> expected[] = {
      {1, "Write"},
      {2, "2024/06/01 12:30:15"},
      {3, "2024/05/31 00:30:15"},
      {4, "SN0001"},
      {5, "SP-9"},
      {6, "00123"},
      {7, "A1B2"},
      {8, "STATION-A"},
      {9, "USER-1"},
      {10, "Latch"},
      {11, "90"},
      {12, "ON"},
      {13, "Can't use"},
      {14, "300"},
      {15, "OFF"},
      {16, "30"},
      {17, "ON"},
      {18, "OFF"},
      {19, "ON"},
      {20, "120"},
      {21, "-3"},
      {22, "ON"},
      {23, "180"},
      {24, "35"},
      {25, "180"},
      {26, "ON"},
      {27, "H2S"},
      {28, " 10.0"},
      {29, " 30.0"},
      {30, " 15.0"},
      {31, "*****"},
      {32, " 10.0"},
      {33, "2024/05/20 09:05:00"},
      {34, "  9.5"},
      {35, " 10.0"},
      {36, "ST1"},
      {291, "ST256"},
      {292, "ON"},
      {293, "-250"},
      {294, "ABCD"},
      {295, "Small"},
  };
  // Only the listed columns are checked. The remaining station columns follow the same ST pattern.
  for (const auto& [column, text] : expected) EXPECT_EQ(c[column - 1], text) << "column " << column;
}

// Each case starts from a fresh Monitor(), changes one setting and checks one column. A code
// outside a setting's known range yields an empty field, not a guessed text. In the Monitor()
// baseline, bump time 5 shows "180", threshold 3 shows "35" and fail time 2 shows "180".
TEST_F(UpdateLog, ValuesThatDependOnCodes) {
  struct Case {
    const char* name;
    std::function<void(clsInstrument&)> set;
    int column;
    const char* text;
  };
  const Case cases[] = {
      {"reset pattern", [](clsInstrument& r) { r.setAlarmMode(0); }, 10, "Reset"},
      {"confirm to use", [](clsInstrument& r) { r.setCalCheck(0); }, 13, "Confirm to use"},
      {"no check", [](clsInstrument& r) { r.setCalCheck(2); }, 13, "None"},
      {"check code outside", [](clsInstrument& r) { r.setCalCheck(3); }, 13, ""},
      {"bump time 0", [](clsInstrument& r) { r.setBumpTime(0); }, 23, "30"},
      {"bump time outside", [](clsInstrument& r) { r.setBumpTime(6); }, 23, ""},
      {"threshold 0", [](clsInstrument& r) { r.setBumpThreshold(0); }, 24, "10"},
      {"threshold outside", [](clsInstrument& r) { r.setBumpThreshold(-1); }, 24, ""},
      {"fail time 0", [](clsInstrument& r) { r.setBumpFailCalTime(0); }, 25, "60"},
      {"fail time outside", [](clsInstrument& r) { r.setBumpFailCalTime(3); }, 25, ""},
      {"display 2 is OFF", [](clsInstrument& r) { r.setDispCalLimit(2); }, 12, "OFF"},
      {"beep off", [](clsInstrument& r) { r.setConfirmation(0); }, 292, "OFF"},
      {"large buzzer", [](clsInstrument& r) { r.setBuzzerType(3); }, 295, "Large"},
      {"rom cut to five", [](clsInstrument& r) { r.setRomNumber(1234567); }, 6, "34567"},
      {"pump ratio padded", [](clsInstrument& r) { r.setPumpRatio(0x1F); }, 294, "001F"},
  };
  // A fresh copy per case keeps one case's setting from leaking into the next.
  for (const auto& c : cases) {
    clsInstrument r = Monitor();
    c.set(r);
    const auto cols = kv::UpdateLogColumns(r, kv::kLogRead, kNow);
    ASSERT_EQ(cols.size(), 295u) << c.name;
    EXPECT_EQ(cols[c.column - 1], c.text) << c.name;
  }
}

TEST_F(UpdateLog, GasOffGivesNineDashFields) {
  clsInstrument r = Monitor();
  r.setGasEnabled(0, false);
  const auto c = kv::UpdateLogColumns(r, kv::kLogRead, kNow);
  ASSERT_EQ(c.size(), 295u);
  // With the gas channel off, all nine gas columns, 27 to 35, become dashes.
  for (int col = 27; col <= 35; ++col) EXPECT_EQ(c[col - 1], "-----") << col;
  // Column 26 (index 25) and the first station column (index 35) sit just outside the gas block
  // and keep their values.
  EXPECT_EQ(c[25], "ON");
  EXPECT_EQ(c[35], "ST1");
}

// The suffix goes between "KV7300_Setting" and ".csv", and only the suffixed file is created.
TEST_F(UpdateLog, SuffixFormsTheFileName) {
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "_A", Monitor(), kv::kLogRead, kNow), "");
  EXPECT_TRUE(fs::exists(dir.path() / "KV7300_Setting_A.csv"));
  EXPECT_FALSE(fs::exists(dir.path() / "KV7300_Setting.csv"));

  // The ProgramValues overload takes its folder from AppFolder and its suffix from
  // FactoryRecordSuffix. The new file gets header plus one line.
  kv::ProgramValues values;
  values.AppFolder = dir.path().string();
  values.FactoryRecordSuffix = "_B";
  ASSERT_EQ(kv::deviceUpdateLog(values, Monitor(), kv::kLogWrite, kNow), "");
  EXPECT_EQ(Lines(ReadFile(dir.path() / "KV7300_Setting_B.csv")).size(), 2u);
}

TEST_F(UpdateLog, SuffixWithAFileNameCharacterIsRefused) {
  // Each suffix holds a path separator or another character that Windows forbids in file names.
  // Both the check and the log call return the same text, kv::LoadText(5382).
  for (const char* suffix : {"a\\b", "../up", "c:x", "a|b", "<x", "x>", "*", "?", "q\"q"}) {
    EXPECT_EQ(kv::SuffixError(suffix), kv::LoadText(5382)) << suffix;
    EXPECT_EQ(kv::deviceUpdateLog(dir.path(), suffix, Monitor(), kv::kLogRead, kNow), kv::LoadText(5382)) << suffix;
  }
  // A refused suffix must not create any file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Nothing may appear beside the temp folder either.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "KV7300_Setting..csv"));
  // Spaces, a hyphen and a lone dot are accepted, and so is an empty suffix.
  for (const char* suffix : {"", "_A", "-2024 lab", "."}) EXPECT_EQ(kv::SuffixError(suffix), "") << suffix;
}

// Errors come back as a non-empty string from the call. An empty string means success.
TEST_F(UpdateLog, FailuresAreReturnedNotShown) {
  EXPECT_NE(kv::deviceUpdateLog(dir.path() / "missing", "", Monitor(), kv::kLogRead, kNow), "");
  // An action code the function refuses, which also creates no file.
  EXPECT_NE(kv::deviceUpdateLog(dir.path(), "", Monitor(), 3, kNow), "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(UpdateLog, CommaInATextShiftsTheColumns) {
  clsInstrument r = Monitor();
  r.setStationList(0, "North,Gate");
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", r, kv::kLogRead, kNow), "");
  const auto lines = Lines(ReadFile(dir.path() / "KV7300_Setting.csv"));
  // A comma in a station name is written as is, so that line splits into one extra field (296).
  EXPECT_EQ(Split(lines[1]).size(), 296u);
}

// Runs `append` in a child whose file-size limit stands in for a full disk:
// writes beyond `limit` bytes fail. Returns the child's error text.
std::string AppendWithSizeLimit(rlim_t limit, const std::function<std::string()>& append) {
  // The pipe carries the child's error text back to the parent.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  // In the child, ignoring SIGXFSZ makes a write past the limit fail with an error instead of
  // killing the process. Both the soft and the hard limit are set to the given value.
  if (child == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // The log call runs entirely in the child, so the limit never affects the test process.
    const std::string error = append();
    // _exit skips atexit handlers and the test framework's teardown in the child. The exit status
    // reports whether the whole error text reached the pipe.
    const ssize_t written = ::write(pipeFds[1], error.data(), error.size());
    ::_exit(written == static_cast<ssize_t>(error.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end above, so read returns 0 once the child exits. Reading to EOF
  // before waitpid also keeps a long message from blocking the child on a full pipe.
  std::string error;
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) error.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A crash, a signal or a short pipe write all collapse into "child failed", which the callers
  // rule out explicitly.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return error;
}

TEST_F(UpdateLog, AFullDiskAppendsNoPartOfALine) {
  const fs::path file = dir.path() / "KV7300_Setting.csv";
  // The limit below is measured from this first header-plus-line file.
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogRead, kNow), "");
  const std::string before = ReadFile(file);

  // Room for part of the next line only.
  const std::string error = AppendWithSizeLimit(before.size() + 100, [&] {
    // before.size() + 100 leaves less room than one 295-field line, so the append must fail
    // partway.
    return kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogWrite, kNow);
  });
  // The error text must name the log file.
  EXPECT_NE(error.find("KV7300_Setting.csv"), std::string::npos) << error;
  EXPECT_NE(error, "child failed");
  // The file must be byte-identical to before, so no partial line was left behind.
  EXPECT_EQ(ReadFile(file), before);

  // The next line starts on a line of its own.
  ASSERT_EQ(kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogWriteId, kNow), "");
  // The header, the first Read line and the new WriteID line are present, and no fragment sits
  // between them.
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("WriteID,", 0), 0u);
  for (const auto& l : lines) EXPECT_EQ(Split(l).size(), 295u);
}

TEST_F(UpdateLog, AFullDiskLeavesNoNewFileBehind) {
  // 100 bytes is shorter than the header, so even creating the file fails.
  const std::string error = AppendWithSizeLimit(100, [&] {
    return kv::deviceUpdateLog(dir.path(), "", Monitor(), kv::kLogRead, kNow);
  });
  EXPECT_NE(error.find("KV7300_Setting.csv"), std::string::npos) << error;
  EXPECT_NE(error, "child failed");
  // A file that failed while being created must be removed again.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(UpdateLog, RefusesToAppendToAnythingButARegularFile) {
  // Each maker puts something that is not a regular file at the log's path. The link's target must
  // exist, or the case is skipped.
  std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> makers = {
      {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }},
      {"link to /dev/null",
       [](const fs::path& p) {
         std::error_code ec;
         fs::create_symlink("/dev/null", p, ec);
         return !ec && fs::exists("/dev/null");
       }},
      {"character device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
  };
  for (const auto& [kind, make] : makers) {
    SCOPED_TRACE(kind);
    TempFolder folder("kv_ulog_");
    const fs::path file = folder.path() / "KV7300_Setting.csv";
    // Each kind gets its own TempFolder, so a skipped or failed kind leaves nothing for the next
    // one.
    if (!make(file)) continue;  // a device node needs privileges
    // fs::status follows the symlink, so the link case records its target's type.
    const auto type = fs::status(file).type();
    kv::ProgramValues values;
    values.AppFolder = folder.path().string();

    // Both the check made before any write and the write itself must report "not a regular file".
    const std::string early = kv::UpdateLogWritableError(values);
    EXPECT_NE(early.find("not a regular file"), std::string::npos) << early;
    const std::string error = kv::deviceUpdateLog(values, Monitor(), kv::kLogRead, kNow);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // The refusal must leave the object at the path untouched. A folder or FIFO, for example, must
    // not be replaced by a log file.
    EXPECT_EQ(fs::status(file).type(), type);
  }
}

TEST_F(UpdateLog, WritableCheckNamesWhatWouldFail) {
  kv::ProgramValues values;
  values.AppFolder = dir.path().string();
  // Passes both with no log yet and with an existing log.
  EXPECT_EQ(kv::UpdateLogWritableError(values), "");
  ASSERT_EQ(kv::deviceUpdateLog(values, Monitor(), kv::kLogRead, kNow), "");
  EXPECT_EQ(kv::UpdateLogWritableError(values), "");  // an existing log

  struct Case {
    const char* name;
    std::string folder;
    std::string suffix;
    const char* says;
  };
  // A plain file, used below where a folder is expected.
  kvtest::WriteFile(dir.path() / "plain", "x");
  // A null says means the case expects exactly the suffix refusal text. Otherwise the error must
  // contain that word, or the offending path part. Note that "a/b" is refused here, while "a\\b"
  // was refused above.
  const Case cases[] = {
      {"bad character in the suffix", dir.str(), "a/b", nullptr},
      {"name too long", dir.str(), std::string(300, 'x'), "characters"},
      {"missing folder", (dir.path() / "gone").string(), "", "gone"},
      {"a file as the folder", (dir.path() / "plain").string(), "", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    values.AppFolder = c.folder;
    values.FactoryRecordSuffix = c.suffix;
    const std::string error = kv::UpdateLogWritableError(values);
    if (c.says == nullptr)
      EXPECT_EQ(error, kv::LoadText(5382));
    else
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A name of exactly the longest length the folder takes is fine.
  values.AppFolder = dir.str();
  // 255 - 18 = 237 'y's, so "KV7300_Setting" + 237 + ".csv" is 14 + 237 + 4 = 255 characters.
  values.FactoryRecordSuffix = std::string(255 - std::string("KV7300_Setting.csv").size(), 'y');
  EXPECT_EQ(kv::UpdateLogWritableError(values), "");
}

TEST_F(UpdateLog, WritableCheckSeesAFolderWithoutWriteRight) {
  // root bypasses directory permissions, so no error would appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  kv::ProgramValues values;
  // 0555 leaves the folder readable and enterable but not writable.
  values.AppFolder = (dir.path() / "ro").string();
  fs::create_directory(values.AppFolder);
  ::chmod(values.AppFolder.c_str(), 0555);
  // The OS error text is passed through. The chmod back to 0755 afterwards lets TempFolder remove
  // the folder, and it runs even when this expectation fails.
  EXPECT_NE(kv::UpdateLogWritableError(values).find("Permission denied"), std::string::npos);
  ::chmod(values.AppFolder.c_str(), 0755);
}

}  // namespace
