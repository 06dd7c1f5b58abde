/*
 * Tests kv::AppendCalibrationLog, which adds one CSV line per calibration run to the file at
 * kv::CalibrationLogPath(folder). Span() builds a fixed entry, and Header() switches the language
 * to English before returning the header that language produces, so it must run before the first
 * append. The tests cover a header written only when the file is new, quoting of fields,
 * hand-edited content kept as it is, and folders, FIFOs and files without rights refused and left
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/texts.h"
#include "files/calibration_log.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kv::CalibrationEntry;
using kvtest::ReadFile;
using kvtest::TempFolder;

CalibrationEntry Span() {
  CalibrationEntry e;
  e.when = kv::KvDate::fromPartsOrThrow(2026, 3, 5, 10, 7, 9);
  e.span = true;
  e.serialNo = "KV7300-00012345";
  e.gas = "H2S";
  e.concentration = "25.0";
  e.before = "23.5";
  e.after = "25.0";
  e.result = "OK";
  return e;
}

std::string Header() {
  // Setting English here makes the expected header valid whatever language an earlier test left
  // active.
  kv::SetLanguage(kv::Language::English);
  return "Date,Calibration,Serial No.,Gas,Concentration,Reading Before,Reading After,Result\r\n";
}

TEST(CalibrationLog, ANewFileGetsTheHeaderThenOneLinePerRun) {
  TempFolder folder;
  const std::string header = Header();
  // The first append creates the file, so the header comes first; the second append adds only its
  // own line.
  ASSERT_EQ(kv::AppendCalibrationLog(folder.path(), Span()), "");
  CalibrationEntry zero = Span();
  // With span false, the Calibration column reads Zero. The placeholder readings and the result
  // text are written exactly as given.
  zero.span = false;
  zero.concentration = "0.0";
  zero.result = "No answer";
  zero.before = zero.after = "-----";
  ASSERT_EQ(kv::AppendCalibrationLog(folder.path(), zero), "");
  EXPECT_EQ(ReadFile(kv::CalibrationLogPath(folder.path())),
            header + "2026/03/05 10:07:09,Span,KV7300-00012345,H2S,25.0,23.5,25.0,OK\r\n" +
                "2026/03/05 10:07:09,Zero,KV7300-00012345,H2S,0.0,-----,-----,No answer\r\n");
}

TEST(CalibrationLog, AFieldWithACommaOrAQuoteIsQuoted) {
  TempFolder folder;
  const std::string header = Header();
  CalibrationEntry e = Span();
  e.serialNo = "A,B";
  e.gas = "say \"hi\"";
  ASSERT_EQ(kv::AppendCalibrationLog(folder.path(), e), "");
  // A field holding a comma or a quote is wrapped in quotes, and each inner quote is doubled, so
  // say "hi" becomes "say ""hi""".
  EXPECT_EQ(ReadFile(kv::CalibrationLogPath(folder.path())),
            header + "2026/03/05 10:07:09,Span,\"A,B\",\"say \"\"hi\"\"\",25.0,23.5,25.0,OK\r\n");
}

TEST(CalibrationLog, LinesAlreadyThereStayAsTheyAre) {
  TempFolder folder;
  const fs::path path = kv::CalibrationLogPath(folder.path());
  // Edited by hand: no header, LF ends, the last line without its end.
  std::ofstream(path, std::ios::binary) << "first\nsecond";
  ASSERT_EQ(kv::AppendCalibrationLog(folder.path(), Span()), "");
  // A CRLF is added after the unterminated last line before the new line goes in, and no header is
  // written because the file already existed.
  EXPECT_EQ(ReadFile(path), "first\nsecond\r\n2026/03/05 10:07:09,Span,KV7300-00012345,H2S,25.0,23.5,25.0,OK\r\n");
}

TEST(CalibrationLog, AFolderOrFifoInItsPlaceIsRefusedAndLeftAlone) {
  {
    TempFolder folder;
    fs::create_directory(kv::CalibrationLogPath(folder.path()));
    EXPECT_NE(kv::AppendCalibrationLog(folder.path(), Span()), "");
    EXPECT_TRUE(fs::is_directory(kv::CalibrationLogPath(folder.path())));
  }
  {
    TempFolder folder;
    const fs::path path = kv::CalibrationLogPath(folder.path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_NE(kv::AppendCalibrationLog(folder.path(), Span()), "");  // and does not hang
    struct stat st {};
    // lstat does not follow links, so this shows the entry itself is still a FIFO and was not
    // replaced by a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST(CalibrationLog, AFileOrFolderWithoutRightsIsLeftAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes anything";
  {
    TempFolder folder;
    const fs::path path = kv::CalibrationLogPath(folder.path());
    std::ofstream(path, std::ios::binary) << "kept\r\n";
    // A folder without write rights blocks making any new file in it. Rights are restored before
    // the checks so that TempFolder can remove the folder.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string error = kv::AppendCalibrationLog(folder.path(), Span());
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadFile(path), "kept\r\n");
  }
  {
    TempFolder folder;
    const fs::path path = kv::CalibrationLogPath(folder.path());
    std::ofstream(path, std::ios::binary) << "secret\r\n";
    fs::permissions(path, fs::perms::none);
    const std::string error = kv::AppendCalibrationLog(folder.path(), Span());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // With no rights on the file itself, the error must say it cannot be read, and the contents
    // must stay untouched.
    EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "secret\r\n");
  }
}

}  // namespace
