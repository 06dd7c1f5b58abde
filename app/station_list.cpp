/*
 * Checks, imports and exports the station name list. ParseStationFile cuts the bytes into lines
 * and each line into fields with SplitLine, then reads the station number with StationNumber. It
 * collects entries and per-line problems without touching any list. StationList keeps three
 * parallel kStationCount arrays (names, an invalid flag and an imported flag), which SetName and
 * Import keep in step. ImportFile reads a file and refuses it whole on any problem or when it has
 * no entry; only then does it call Import, and ApplyTo later pushes the names into the record.
 */
#include "app/station_list.h"

#include <cerrno>
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/atomic_file.h"
#include "base/monitor_text.h"
#include "base/posix_file.h"
#include "base/texts.h"

namespace kv::app {

bool IsNameChar(char c) {
  return c == ' ' || c == '-' || c == '_' || c == '/' || c == '<' || c == '>' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameText(std::string_view text) {
  for (char c : text)
    if (!IsNameChar(c)) return false;
  return true;
}

bool IsStationName(std::string_view text) { return text.size() <= kStationNameWidth && IsNameText(text); }

// Only ' ' counts as a leading blank; a tab ends the count.
int LeftSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return static_cast<int>(first == std::string_view::npos ? text.size() : first);
}

// Characters are checked before length, and only the first bad character is reported. A tab is
// spelt out as TAB because it would otherwise be invisible. Both messages end with the same rule
// text.
std::string StationNameProblem(std::string_view text) {
  const std::string rule = LoadText(5584, {std::to_string(kStationNameWidth)});
  for (char c : text)
    if (!IsNameChar(c)) {
      const std::string shown = c == '\t' ? std::string("TAB") : std::string(1, c);
      return LoadText(5931, {shown}) + " " + rule;
    }
  if (text.size() > kStationNameWidth)
    return LoadText(5930, {std::to_string(kStationNameWidth), std::to_string(text.size())}) + " " + rule;
  return {};
}

namespace {

// quoted records that the field was in double quotes, so an empty quoted field survives the
// trimming of trailing empty columns.
struct Field {
  std::string text;
  bool quoted = false;
};

// Splits one line at "," and TAB; "" when it is well formed, else why not.
std::string SplitLine(std::string_view line, int lineNo, std::vector<Field>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    Field f;
    // Leading blanks are skipped only to see whether a quote opens the field. An unquoted field is
    // cut from i, not from start, so it keeps its blanks.
    std::size_t start = i;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start < line.size() && line[start] == '"') {
      f.quoted = true;
      std::size_t j = start + 1;
      for (;;) {
        // Reaching the end of the line inside quotes means the quote was never closed.
        if (j >= line.size()) return LoadText(5923, {std::to_string(lineNo)});
        if (line[j] == '"') {
          // A doubled quote is one literal quote, so "a""b" yields a"b.
          if (j + 1 < line.size() && line[j + 1] == '"') {
            f.text.push_back('"');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        f.text.push_back(line[j++]);
      }
      while (j < line.size() && line[j] == ' ') ++j;
      // After the closing quote only blanks may come before the separator, so "ab"x is refused.
      if (j < line.size() && line[j] != ',' && line[j] != '\t') return LoadText(5924, {std::to_string(lineNo)});
      i = j;
    } else {
      const std::size_t end = std::min(line.find_first_of(",\t", i), line.size());
      f.text = std::string(line.substr(i, end - i));
      i = end;
    }
    fields.push_back(std::move(f));
    if (i >= line.size()) return {};
    // A separator at the very end leaves i at line.size(), so the loop runs once more and adds an
    // empty last field. For example, "3,Name," gives three fields.
    ++i;  // the separator
  }
}

// Trims blanks and accepts digits only, at most six of them, so n stays well inside int. Input
// such as "12a", "-1" or blanks only gives none.
std::optional<int> StationNumber(std::string_view field) {
  const auto first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  field = field.substr(first, field.find_last_not_of(' ') - first + 1);
  if (field.empty() || field.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

StationFile ParseStationFile(std::string_view bytes) {
  StationFile file;
  // Spreadsheets save CSV with a byte-order mark; it is not part of the first number.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Holds, for each station, the 1-based line that placed it; 0 means not yet placed, which is why
  // line numbers start at 1.
  std::array<int, kStationCount> placedOn{};  // the line a station came from
  std::vector<Field> fields;
  bool first = true;
  int lineNo = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    const std::size_t lineEnd = end == std::string_view::npos ? bytes.size() : end;
    const std::string_view line = bytes.substr(start, lineEnd - start);
    ++lineNo;
    // Lines end at CR, LF or CR LF. A CR LF pair is taken as one end, so no empty line appears
    // between its two bytes.
    if (end == std::string_view::npos)
      start = bytes.size();
    else
      start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);

    // Blank lines (only blanks and tabs) do not count as the first line, so a header that follows
    // blank lines is still recognised.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const bool firstLine = first;
    first = false;
    auto problem = [&](std::string text) { file.problems.push_back({lineNo, std::move(text)}); };
    if (std::string why = SplitLine(line, lineNo, fields); !why.empty()) {
      problem(std::move(why));
      continue;
    }
    const auto number = StationNumber(fields[0].text);
    if (!number) {
      // Only the first non-blank line can be a header; on any later line a missing number is a
      // problem.
      if (firstLine) {
        file.headerLine = lineNo;  // "No,Name" and the like
        continue;
      }
      if (fields.size() == 1) {
        // "2 B": a number, then a blank where the separator belongs.
        const auto lead = fields[0].text.find_first_not_of(' ');
        const bool digit = lead != std::string::npos && fields[0].text[lead] >= '0' && fields[0].text[lead] <= '9';
        // Which message is used depends on whether the field's first non-blank character is a
        // digit.
        problem(LoadText(digit ? 5925 : 5920, {std::to_string(lineNo)}));
        continue;
      }
    }
    // Reached by "0,A", by a number above kStationCount, or by a non-number on a later line with
    // several fields such as "x,A". The message shows at most 20 characters of the field.
    if (!number || *number < 1 || *number > kStationCount) {
      std::string shown = fields[0].text;
      if (shown.size() > 20) shown = shown.substr(0, 20) + "...";
      problem(LoadText(5921, {std::to_string(lineNo), shown}));
      continue;
    }
    // A valid number alone on its line places no name.
    if (fields.size() == 1) {
      problem(LoadText(5925, {std::to_string(lineNo)}));
      continue;
    }
    int& placed = placedOn[static_cast<std::size_t>(*number - 1)];
    // A repeated station is reported together with the earlier line, and the first occurrence is
    // kept.
    if (placed != 0) {
      problem(LoadText(5922, {std::to_string(lineNo), std::to_string(*number), std::to_string(placed)}));
      continue;
    }
    placed = lineNo;
    // Spreadsheets add empty columns after the name.
    while (fields.size() > 2 && fields.back().text.empty() && !fields.back().quoted) fields.pop_back();
    // Quoted fields lose their quotes in this join, and quoted empty fields survive the trim
    // above, so "1,A,""" gives the name "A,".
    std::string name = fields[1].text;
    for (std::size_t k = 2; k < fields.size(); ++k) name += "," + fields[k].text;
    // The station is stored 0-based.
    file.entries.push_back({lineNo, *number - 1, std::move(name)});
  }
  return file;
}

StationList::StationList() = default;

StationList::StationList(const clsInstrument& record) {
  // Goes through SetName, so invalid names already in the record get flagged.
  for (int i = 0; i < kStationCount; ++i) SetName(i, record.StationList(i));
}

void StationList::SetName(int index, std::string text) {
  const auto i = static_cast<std::size_t>(index);
  // at() throws std::out_of_range for a bad index before either array changes.
  invalid_.at(i) = !IsStationName(text);
  names_.at(i) = std::move(text);
}

int StationList::FirstInvalid() const {
  for (int i = 0; i < kStationCount; ++i)
    if (invalid_[static_cast<std::size_t>(i)]) return i;
  return -1;
}

// ApplyTo leaves imported_ as it is, so a second call marks the imported stations again.
void StationList::ApplyTo(clsInstrument& record) const {
  for (int i = 0; i < kStationCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Only differing names are set. Imported stations are flagged for change even when their name
    // is equal and the setter was skipped.
    if (names_[k] != record.StationList(i)) record.setStationList(i, names_[k]);
    if (imported_[k]) record.setChange_StationList(i, true);
  }
}

// Names are written unquoted as they stand. A name holding a comma reads back as several fields,
// which the parser joins again.
std::string StationList::ExportText() const {
  std::string text;
  for (int i = 0; i < kStationCount; ++i) {
    text += std::to_string(i + 1);
    text += ',';
    text += names_[static_cast<std::size_t>(i)];
    text += "\r\n";
  }
  return text;
}

std::string StationList::ExportFile(const std::filesystem::path& path) const {
  return WriteFileAtomically(path, ExportText());
}

// Takes every entry as given and never looks at the file's problems; ImportFile refuses files with
// problems before calling this.
void StationList::Import(const StationFile& file) {
  for (const StationFile::Entry& e : file.entries) {
    SetName(e.station, e.name);
    imported_.at(static_cast<std::size_t>(e.station)) = true;
  }
}

StationList::ImportResult StationList::ImportFile(const std::filesystem::path& path) {
  ImportResult result;
  // A path that is not a regular file is refused before any attempt to open it.
  if (result.error = NotRegularFileError(path, "read"); !result.error.empty()) return result;
  // Opened in binary mode so that CR LF reaches the parser untouched.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = DescribeFileError("Cannot read", path, errno);
    return result;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    result.error = DescribeFileError("Cannot read", path, errno);
    return result;
  }
  const StationFile file = ParseStationFile(bytes.str());
  // Any problem refuses the whole file; the message gives the first problem and the total count.
  if (!file.problems.empty()) {
    result.error = LoadText(5926, {path.string(), file.problems.front().text, std::to_string(file.problems.size())});
    return result;
  }
  if (file.entries.empty()) {
    result.error = LoadText(5932, {path.string()});
    return result;
  }
  Import(file);
  result.stations = static_cast<int>(file.entries.size());
  result.header = file.headerLine > 0;
  for (const StationFile::Entry& e : file.entries)
    if (Invalid(e.station)) ++result.invalid;
  return result;
}

}  // namespace kv::app
