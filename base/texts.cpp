#include "base/texts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <map>

namespace kv::texts_data {
extern const char* const kEnglish;
extern const char* const kJapanese;
}  // namespace kv::texts_data

namespace kv {
namespace {

using TextTable = std::map<int, std::string>;

// A malformed table is a build defect, so it is reported loudly rather than
// skipped: the text tests then fail on the first call.
TextTable ParseTable(std::string_view data, const char* name) {
  TextTable table;
  int lineNo = 0;
  while (!data.empty()) {
    ++lineNo;
    const auto end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data = end == std::string_view::npos ? std::string_view{} : data.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;

    const auto where = std::string(name) + " text table line " + std::to_string(lineNo);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) throw std::runtime_error(where + ": no TAB");
    const std::string_view number = line.substr(0, tab);
    int id = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (number.empty() || ec != std::errc{} || ptr != number.data() + number.size())
      throw std::runtime_error(where + ": bad number");
    // The text is everything after the TAB, untrimmed: trailing blanks count.
    if (!table.emplace(id, std::string(line.substr(tab + 1))).second)
      throw std::runtime_error(where + ": duplicate number " + std::to_string(id));
  }
  return table;
}

const TextTable& Table(Language lang) {
  if (lang == Language::Japanese) {
    static const TextTable japanese = ParseTable(texts_data::kJapanese, "Japanese");
    return japanese;
  }
  static const TextTable english = ParseTable(texts_data::kEnglish, "English");
  return english;
}

std::atomic<Language> currentLanguage{Language::English};

}  // namespace

void SetLanguage(Language lang) { currentLanguage.store(lang); }

Language CurrentLanguage() { return currentLanguage.load(); }

Language LanguageForLocale(std::string_view localeName) {
  if (localeName.size() >= 2 && std::tolower(static_cast<unsigned char>(localeName[0])) == 'j' &&
      std::tolower(static_cast<unsigned char>(localeName[1])) == 'a')
    return Language::Japanese;
  return Language::English;
}

const std::string& RawText(int id, Language lang) {
  const TextTable& table = Table(lang);
  const auto it = table.find(id);
  if (it == table.end())
    throw MissingText("no text " + std::to_string(id) +
                      (lang == Language::Japanese ? " in the Japanese table" : " in the English table"));
  return it->second;
}

bool HasText(int id, Language lang) { return Table(lang).count(id) != 0; }

std::vector<int> TextNumbers(Language lang) {
  std::vector<int> numbers;
  for (const auto& entry : Table(lang)) numbers.push_back(entry.first);
  return numbers;
}

// Applies the "~" codes to a raw text; LoadText is this over a table text.
std::string SubstituteText(std::string_view raw, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(raw.size());
  // One pass over the raw text: what is inserted for a code is never scanned
  // again, so an argument holding "~" comes out unchanged.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The plain run up to the next code, in one piece.
    const std::size_t tilde = std::min(raw.find('~', i), raw.size());
    out.append(raw.substr(i, tilde - i));
    i = tilde;
    if (i == raw.size()) break;
    if (i + 1 == raw.size()) break;  // a lone "~" at the end is dropped
    const char code = raw[++i];
    if (code == 'c' || code == 'C') {
      out += "\r\n";
    } else if (code == 't' || code == 'T') {
      out += '\t';
    } else if (code >= '1' && code <= '9') {
      const auto index = static_cast<std::size_t>(code - '1');
      if (index < args.size()) out += args[index];
    }
    // "~0" and any other code are removed.
  }
  return out;
}

std::string LoadText(int id, const std::vector<std::string>& args) {
  return SubstituteText(RawText(id, CurrentLanguage()), args);
}

std::string LoadText(int id, std::initializer_list<std::string> args) {
  return LoadText(id, std::vector<std::string>(args));
}

std::string ProgramTitle() { return LoadText(5011); }

}  // namespace kv
