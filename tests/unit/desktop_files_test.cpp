// The configuration file edited in place by Preferences, and the desktop
// program's remembered folder, recent files and window place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/config_edit.h"
#include "files/desktop_state.h"
#include "files/user_config.h"
#include "support/test_files.h"

namespace {

// Each case runs EditConfigText on a text with some settings and compares the whole result. The
// cases show several rules. A line changes only when its first field is the key, in any letter
// case. Every such line changes. Comment lines and longer keys do not match. A key with no
// matching line is appended as a CRLF-ended line, and an unended last line is given an end first.
TEST(ConfigEdit, OnlyTheKeysLinesChange) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<kv::ConfigSetting> set;
    std::string after;
  } cases[] = {
      {"value replaced, the rest kept", "; note\r\nTimeout\t3\r\nFont\t'A B'\t9\r\n", {{"Timeout", "7"}},
       "; note\r\nTimeout\t7\r\nFont\t'A B'\t9\r\n"},
      {"the key's spelling kept", "TIMEOUT\t3\r\n", {{"Timeout", "7"}}, "TIMEOUT\t7\r\n"},
      {"every line of a key", "Retry\t1\r\nRetry\t2\r\n", {{"Retry", "5"}}, "Retry\t5\r\nRetry\t5\r\n"},
      {"a comment that names the key is left", ";Timeout\t3\r\n", {{"Timeout", "7"}}, ";Timeout\t3\r\nTimeout\t7\r\n"},
      {"a longer key is another key", "Timeout Extra\t3\r\n", {{"Timeout", "7"}}, "Timeout Extra\t3\r\nTimeout\t7\r\n"},
      {"LF ends stay", "Timeout\t3\nRetry\t3\n", {{"Retry", "4"}}, "Timeout\t3\nRetry\t4\n"},
      {"a last line without its end gets one before an added key", "Timeout\t3", {{"Language", "ja"}},
       "Timeout\t3\r\nLanguage\tja\r\n"},
      {"leading blanks kept", "  Timeout\t3\r\n", {{"Timeout", "9"}}, "  Timeout\t9\r\n"},
      {"nothing to change", "Timeout\t3\r\n", {}, "Timeout\t3\r\n"},
  };
  // The case description is streamed after a failure, so the report names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(kv::EditConfigText(c.before, c.set), c.after) << c.what;
}

TEST(ConfigEdit, TheFileIsReplacedOrMadeAndWhatIsNoFileIsRefused) {
  kvtest::TempFolder folder;
  kv::ProgramValues values;
  values.AppFolder = folder.str();
  // The path is derived from the values, so AppFolder must be set first for the file to land in
  // the temporary folder.
  const auto path = kv::UserConfigPath(values);

  // No file yet: written whole, with the value.
  values.CommTimeout = 8;
  // An empty string means success. With no file present, the edit still produces one, and
  // LoadProgramValues reads the new timeout back from it.
  ASSERT_EQ(kv::EditUserConfig(values, {{"Timeout", "8"}}), "");
  kv::ProgramValues back;
  ASSERT_TRUE(kv::LoadProgramValues(back, folder.str()).error.empty());
  EXPECT_EQ(back.CommTimeout, 8);

  kvtest::WriteFile(path, "Timeout\t3\r\nKeep\tme\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(kv::EditUserConfig(values, {{"Timeout", "8"}}), "");
  EXPECT_EQ(kvtest::ReadFile(path), "Timeout\t8\r\nKeep\tme\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::filesystem::remove(path);
  // With a directory at the config path, the edit must return a non-empty reason and must leave
  // the directory where it was.
  std::filesystem::create_directory(path);
  EXPECT_NE(kv::EditUserConfig(values, {{"Timeout", "8"}}), "");
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The cases show three things. The language is read in any letter case and stored lowercased.
// "system", an unknown code and a missing line all give an empty Language. WriteUserConfig writes
// back exactly what was read.
TEST(ConfigEdit, TheLanguageIsReadAndWritten) {
  kvtest::TempFolder folder;
  struct Case {
    const char* line;
    const char* language;
  } cases[] = {{"Language\tja\r\n", "ja"}, {"LANGUAGE\tEN\r\n", "en"}, {"Language\tsystem\r\n", ""},
               {"Language\tde\r\n", ""}, {"", ""}};
  for (const Case& c : cases) {
    // Each case overwrites the file left by the previous case in the same folder.
    kvtest::WriteFile(folder.path() / "KV7300UserConfig.ini", c.line);
    kv::ProgramValues v;
    ASSERT_TRUE(kv::LoadProgramValues(v, folder.str()).error.empty()) << c.line;
    EXPECT_EQ(v.Language, c.language) << c.line;
    // The whole file written at the end keeps it.
    ASSERT_EQ(kv::WriteUserConfig(v), "");
    kv::ProgramValues again;
    (void)kv::LoadProgramValues(again, folder.str());
    EXPECT_EQ(again.Language, c.language) << c.line;
  }
}

// Files f1 to f10 are remembered in order, so only the newest kRecentFilesMax stay, running from
// f10 down to f3.
TEST(DesktopState, RecentFilesAreNewestFirstOnceAndAtMostEight) {
  kv::DesktopState s;
  for (int i = 1; i <= 10; ++i) kv::RememberFile(s, "/data/f" + std::to_string(i) + ".seq");
  ASSERT_EQ(s.recentFiles.size(), kv::kRecentFilesMax);
  EXPECT_EQ(s.recentFiles.front(), "/data/f10.seq");
  EXPECT_EQ(s.recentFiles.back(), "/data/f3.seq");
  // f5 is already in the list, so remembering it again moves it to the front without adding a
  // copy. The same name in another folder counts as a different entry.
  kv::RememberFile(s, "/other/f5.seq");
  kv::RememberFile(s, "/data/f5.seq");
  EXPECT_EQ(s.recentFiles[0], "/data/f5.seq");
  EXPECT_EQ(s.recentFiles[1], "/other/f5.seq");
  EXPECT_EQ(std::count(s.recentFiles.begin(), s.recentFiles.end(), "/data/f5.seq"), 1);
  // lastFolder follows the folder of the file remembered last.
  EXPECT_EQ(s.lastFolder, "/data");
}

// Write then read must give an equal state. The values include a folder with a space and a file
// name holding '='.
TEST(DesktopState, WhatIsWrittenReadsBackAndOddLinesAreIgnored) {
  kvtest::TempFolder folder;
  kv::DesktopState s;
  s.lastFolder = "/home/me/site A";
  s.recentFiles = {"/home/me/site A/x=1.seq", "/tmp/b.seq"};
  s.windowGeometry = "AdnQywADAAA=";
  ASSERT_EQ(kv::WriteDesktopState(folder.path(), s), "");
  EXPECT_EQ(kv::ReadDesktopState(folder.path()), s);

  // Lines without '=', an empty Recent value, a repeated Recent value and unknown keys are
  // dropped. A CRLF end does not become part of a value.
  const kv::DesktopState odd = kv::ParseDesktopState(
      "no equals sign\nRecent=\nRecent=/a.seq\r\nRecent=/a.seq\nUnknown=1\nLastFolder=/x\n");
  EXPECT_EQ(odd.recentFiles, std::vector<std::string>{"/a.seq"});
  EXPECT_EQ(odd.lastFolder, "/x");
  // Nothing there, or not a file: nothing remembered.
  EXPECT_EQ(kv::ReadDesktopState(folder.path() / "none"), kv::DesktopState{});
  std::filesystem::create_directory(folder.path() / "d");
  std::filesystem::create_directory(folder.path() / "d" / kv::kDesktopStateFileName);
  EXPECT_EQ(kv::ReadDesktopState(folder.path() / "d"), kv::DesktopState{});
}

}  // namespace
