#pragma once
// Numbered user-interface texts in English and Japanese, compiled into the
// program. Text 101 reads "EN" or "JP" and tells code which table is loaded.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class Language { English, Japanese };

struct MissingText : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Picks the table used by LoadText for the whole process (default English).
void SetLanguage(Language lang);
Language CurrentLanguage();
// Japanese for a locale name starting with "ja" (ja_JP.UTF-8, ja-JP, ...),
// English for anything else.
Language LanguageForLocale(std::string_view localeName);

// Raw text of a number in a table; throws MissingText when it has none.
const std::string& RawText(int id, Language lang);
bool HasText(int id, Language lang);
// Every number present in a table, ascending.
std::vector<int> TextNumbers(Language lang);

// Text `id` of the current table with "~1".."~9" replaced by the arguments
// (nothing when absent), "~c" by CR LF, "~t" by TAB and any other "~x"
// removed. Throws MissingText when the number has no text.
std::string LoadText(int id, const std::vector<std::string>& args = {});
std::string LoadText(int id, std::initializer_list<std::string> args);
// The substitution LoadText applies to a raw text.
std::string SubstituteText(std::string_view raw, const std::vector<std::string>& args);

// Text 5011, the window title.
std::string ProgramTitle();

}  // namespace kv
