/*
 * Tests the numbered text tables in English and Japanese and the tilde codes LoadText and
 * SubstituteText replace. They also cover the global language switch and how a locale picks a
 * language. Further checks keep both tables consistent and scan the source tree so every literal
 * text number used there must exist in both languages. The fixture resets English before and after
 * each test because the current language is process-wide state that other tests rely on.
 */
#include "base/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

using kv::Language;

class TextsTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::SetLanguage(Language::English); }
  void TearDown() override { kv::SetLanguage(Language::English); }
};

struct LoadCase {
  int id;
  std::vector<std::string> args;
  std::string expected;
};

// Missing arguments become empty, as 5412 with none gives "()". Surplus arguments are ignored, and
// argument text is not scanned again for codes, so "[STX]~c~1~" comes out unchanged.
TEST_F(TextsTest, LoadTextSubstitutesCodesInEnglishTexts) {
  const LoadCase cases[] = {
      {5335, {"H2S"}, "Switch the gas sensor off? The monitor will stop detecting H2S.\r\nReady?"},
      {5519, {"2024/01/02 03:04:05"}, "---Instrument Download Finished---. Date = 2024/01/02 03:04:05[Time = ]\r\n"},
      {5519, {"D", "00:01:02"}, "---Instrument Download Finished---. Date = D[Time = 00:01:02]\r\n"},
      {5412, {"3"}, "Connect Sequence KV-7300 ...(3)"},
      {5412, {}, "Connect Sequence KV-7300 ...()"},
      {5549, {"[STX]~c~1~"}, "R : [STX]~c~1~"},
      {8056, {"Station List"}, "Improper data found  ( Station List )"},
      {8026, {}, "Minimun Flow "},
      {5345, {"unused"}, "No sensors selected.\r\nMake selection in calibration table."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::LoadText(c.id, c.args), c.expected) << "text " << c.id;
  }
}

TEST_F(TextsTest, InitializerListOverloadMatchesVector) {
  EXPECT_EQ(kv::LoadText(5412, {"7"}), "Connect Sequence KV-7300 ...(7)");
}

// ~t and ~T give a tab, ~c and ~C give CR LF, and ~1 to ~9 give the arguments, while ~0 and
// unknown codes give nothing. A lone trailing tilde is dropped, and "~~c" yields "c" because the
// second tilde is taken as the code character.
TEST(SubstituteText, HandlesEveryTildeCode) {
  const struct {
    const char* raw;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"a~tb~Tc", {}, "a\tb\tc"},
      {"a~cb~Cc", {}, "a\r\nb\r\nc"},
      {"~0x", {"zero?"}, "x"},
      {"~9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
      {"~2~1", {"a", "b"}, "ba"},
      {"[~1][~3]", {"a"}, "[a][]"},
      {"a~xb~%c", {}, "abc"},
      {"end~", {}, "end"},
      {"~", {}, ""},
      {"~~c", {}, "c"},
      {"~1~2", {"~2", "~t"}, "~2~t"},
      {"no codes", {"x"}, "no codes"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::SubstituteText(c.raw, c.args), c.expected) << "raw \"" << c.raw << "\"";
  }
}

// RawText returns the stored text without substitution, keeping its spelling, doubled blanks and
// "&&" as they stand.
TEST_F(TextsTest, QuotedEnglishTextsKeepSpellingAndBlanks) {
  const std::pair<int, const char*> cases[] = {
      {99, "It has already started."},
      {5001, "KV-7300 - Setup Program"},
      {5047, "Information Get && Save"},
      {5371, "Cominucation Ports Error. Restart this program."},
      {5405, "KV-7300 No Response. Check Port,Cable And Power.~c"},
      {5543, "Flame Error. Date = ~1"},
      {5550, "KV-7300 ...Conneted. Date = ~1"},
      {5560, "--- Current reading download time out.Date= ~1 ---~c"},
      {5590, "A date is injustice. Make it accurate time, and try again  download."},
      {5666, "Gas|Select|Auto Cal.(F)|Current Reading"},
      {8026, "Minimun Flow "},
      {8039, "Export     csv file"},
      {8040, "Import    csv file"},
      {8044, "Confermation Beep"},
      {8056, "Improper data found  ( ~1 )"},
  };
  for (const auto& [id, text] : cases) {
    EXPECT_EQ(kv::RawText(id, Language::English), text) << "text " << id;
  }
  EXPECT_EQ(kv::ProgramTitle(), "KV-7300 - Setup Program for User");
}

// The explicit language argument of RawText ignores the current language, while LoadText and
// ProgramTitle follow it.
TEST_F(TextsTest, LanguageSelectsTable) {
  EXPECT_EQ(kv::CurrentLanguage(), Language::English);
  EXPECT_EQ(kv::LoadText(101), "EN");
  kv::SetLanguage(Language::Japanese);
  EXPECT_EQ(kv::CurrentLanguage(), Language::Japanese);
  EXPECT_EQ(kv::LoadText(101), "JP");
  EXPECT_EQ(kv::ProgramTitle(), kv::RawText(5011, Language::Japanese));
  EXPECT_NE(kv::ProgramTitle(), kv::RawText(5011, Language::English));
  EXPECT_EQ(kv::LoadText(5549, {"x"}), "R : x");
  EXPECT_EQ(kv::RawText(101, Language::English), "EN");
}

TEST_F(TextsTest, UnknownNumberThrowsMissingText) {
  // The negated number of an existing text is not found either.
  for (const int id : {0, 1, 100, 5002, 9999, -5405}) {
    EXPECT_THROW(kv::LoadText(id), kv::MissingText) << id;
    EXPECT_THROW(kv::RawText(id, Language::Japanese), kv::MissingText) << id;
    EXPECT_FALSE(kv::HasText(id, Language::English)) << id;
  }
  EXPECT_TRUE(kv::HasText(5405, Language::Japanese));
}

// Any locale whose first two letters are "ja" in either case selects Japanese, and everything
// else, including "j", selects English.
TEST(LanguageForLocale, JapaneseOnlyForJaLocales) {
  const std::pair<const char*, Language> cases[] = {
      {"ja_JP.UTF-8", Language::Japanese}, {"ja-JP", Language::Japanese}, {"ja", Language::Japanese},
      {"JA_jp", Language::Japanese},       {"en_US.UTF-8", Language::English}, {"C", Language::English},
      {"", Language::English},             {"j", Language::English},        {"de_DE", Language::English},
      {"zh_CN", Language::English},
  };
  for (const auto& [locale, lang] : cases) {
    EXPECT_EQ(kv::LanguageForLocale(locale), lang) << locale;
  }
}

// Each tilde is collected with the character after it, and the loop steps over that character so
// "~~" counts once. A tilde in the last position is not counted.
std::multiset<std::string> TildeCodes(const std::string& text) {
  std::multiset<std::string> codes;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~') {
      codes.insert(text.substr(i, 2));
      ++i;
    }
  }
  return codes;
}

TEST(TextTables, BothTablesHoldSameNumbersAndCodes) {
  const auto english = kv::TextNumbers(Language::English);
  const auto japanese = kv::TextNumbers(Language::Japanese);
  ASSERT_FALSE(english.empty());
  EXPECT_TRUE(std::is_sorted(english.begin(), english.end()));
  EXPECT_EQ(english, japanese);
  for (const int id : english) {
    // A number may be listed for Japanese without a text, so only numbers with one are compared.
    if (!kv::HasText(id, Language::Japanese)) continue;
    const std::string& en = kv::RawText(id, Language::English);
    const std::string& ja = kv::RawText(id, Language::Japanese);
    EXPECT_FALSE(ja.empty()) << id;
    // Comparing multisets makes each argument and control code appear as often in both languages.
    EXPECT_EQ(TildeCodes(en), TildeCodes(ja)) << "text " << id;
    // Multi-heading texts are split at "|", so the heading counts must agree.
    EXPECT_EQ(std::count(en.begin(), en.end(), '|'), std::count(ja.begin(), ja.end(), '|')) << id;
  }
}

TEST(TextTables, UpdateLogHeadersHoldNoComma) {
  // Every listed header is checked in both languages for a comma.
  const int headers[] = {9004, 5212, 5213, 5608, 8042, 5609, 5610, 8004, 5655, 8010, 8011, 5223,
                         8009, 8023, 8019, 8020, 8027, 8026, 8043, 8037, 8029, 8030, 8032, 8031,
                         5648, 5650, 5651, 5652, 5653, 5654, 9001, 9002, 9003, 8044, 8045, 8046, 8047};
  for (const Language lang : {Language::English, Language::Japanese}) {
    for (const int id : headers) {
      EXPECT_EQ(kv::RawText(id, lang).find(','), std::string::npos) << id;
    }
  }
}

TEST(TextTables, EveryNumberUsedInTheSourcesExists) {
  namespace fs = std::filesystem;
  // The macro must name the source root; directories missing under it are skipped rather than
  // failing.
  const fs::path root = KV_SOURCE_DIR;
  // The pattern only finds calls whose first argument is a literal decimal number; numbers passed
  // through variables are not seen.
  const std::regex call(R"(\b(?:LoadText|RawText)\(\s*(\d+)\b)");
  std::map<int, std::string> used;  // number -> first file using it
  for (const char* dir : {"base", "files", "record", "link", "sim", "platform", "app", "cli", "main", "settings",
                          "calibration", "windows"}) {
    if (!fs::is_directory(root / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string source = buffer.str();
      for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
        // emplace keeps the first file found for a number, which is the one named in the failure
        // message.
        used.emplace(std::stoi((*it)[1].str()), fs::relative(entry.path(), root).string());
      }
    }
  }
  // The title lookup in the text module itself must be found, or the scan is broken.
  ASSERT_TRUE(used.count(5011)) << "scan of " << root << " found no LoadText(5011)";
  for (const auto& [id, file] : used) {
    EXPECT_TRUE(kv::HasText(id, Language::English)) << "text " << id << " used in " << file << " is not in English";
    EXPECT_TRUE(kv::HasText(id, Language::Japanese)) << "text " << id << " used in " << file << " is not in Japanese";
  }
}

}  // namespace
