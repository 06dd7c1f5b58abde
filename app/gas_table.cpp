/*
 * Builds the 17-by-29 text grid of the gas table from a record's library and user entries, checks
 * edits to the user row and carries changed user fields back. The constructor fills every cell
 * with the shown form of its entry. Edit runs check, stores the rewritten text, keeps linked cells
 * in step and recomputes the red marks through checkRanges. ApplyTo compares each user cell with
 * the record's value formatted the same way and sets only those that differ. The library names
 * gathered by the constructor are the ones a user name may not repeat.
 */
#include "app/gas_table.h"

#include <algorithm>
#include <cmath>

#include "app/station_list.h"
#include "base/text_helpers.h"
#include "base/texts.h"
#include "base/value_formats.h"
#include "files/program_values.h"

namespace kv::app {

namespace {

// The coefficients' headings are formulas, the same in every language.
constexpr const char* kCoefficientHeadings[8] = {"a X3", "b X2", "c X", "d", "(a X3)", "(b X2)", "(c X)", "(d)"};

// "No" and the entry's six field headings, in the program's language.
std::vector<std::string> Headings() {
  // The text is split at each '|' and then cut or padded to seven (number plus six fields), so the
  // coefficient formulas always start at index 7, giving fifteen headings in all: column 0's and
  // the fourteen each side shares.
  std::vector<std::string> out;
  const std::string text = LoadText(5898);
  std::size_t start = 0;
  for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    out.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  out.push_back(text.substr(start));
  out.resize(7);
  for (const char* c : kCoefficientHeadings) out.emplace_back(c);
  return out;
}
// Every coefficient cell uses eight decimals, so a cell equal to the record's value shown this way
// counts as unchanged in ApplyTo.
constexpr const char* kCoefficientPattern = "0.00000000";
constexpr int kMaxDecimals = 9;

// Position of a column inside its entry: 0 name ... 6 to 13 the coefficients.
int FieldIndex(int column) { return (column - 1) % GasTable::kFieldColumns; }
// Side 0 starts at column 1, side 1 at column 15.
int FirstColumn(int side) { return 1 + side * GasTable::kFieldColumns; }

std::string Decimals(double value, int decimals) { return FormatNumber(value, DecimalPattern(decimals)); }

struct Entry {
  std::string name, unit;
  float fullScale = 0, digit = 0, ratio = 0;
  int16_t point = 0;
  int32_t volt = 0;
  std::array<double, 8> linear{};
};

// The index is the record's library entry number; the constructor passes 1 to 30.
Entry LibraryEntry(const clsInstrument& r, int i) {
  return {r.LI_Name(i), r.LI_Unit(i), r.LI_FullScale(i), r.LI_Digit(i), r.LI_Ratio(i), r.LI_Point(i), r.LI_elem_vol(i),
          {r.LI_Linear1_a(i), r.LI_Linear1_b(i), r.LI_Linear1_c(i), r.LI_Linear1_d(i), r.LI_Linear2_a(i),
           r.LI_Linear2_b(i), r.LI_Linear2_c(i), r.LI_Linear2_d(i)}};
}

// The index is the user entry, 0 or 1.
Entry UserEntry(const clsInstrument& r, int i) {
  return {r.LS_Name(i), r.LS_Unit(i), r.LS_FullScale(i), r.LS_Digit(i), r.LS_Ratio(i), r.LS_Point(i), r.LS_elem_vol(i),
          {r.LS_Linear1_a(i), r.LS_Linear1_b(i), r.LS_Linear1_c(i), r.LS_Linear1_d(i), r.LS_Linear2_a(i),
           r.LS_Linear2_b(i), r.LS_Linear2_c(i), r.LS_Linear2_d(i)}};
}

// The fourteen cells of an entry as the table shows them.
std::array<std::string, GasTable::kFieldColumns> Shown(const Entry& e) {
  std::array<std::string, GasTable::kFieldColumns> s;
  s[0] = e.name;
  // Full scale and resolution both show e.point decimals, so the point stored in the record
  // decides how both cells look.
  s[1] = Decimals(e.fullScale, e.point);
  s[2] = Decimals(e.digit, e.point);
  s[3] = e.unit;
  s[4] = std::to_string(e.volt);
  s[5] = SingleText(e.ratio);
  for (std::size_t k = 0; k < e.linear.size(); ++k) s[6 + k] = FormatNumber(e.linear[k], kCoefficientPattern);
  return s;
}

bool IsZero(const std::string& text) {
  // Text that does not parse counts as not zero; only a parsable 0 helps mark a range.
  const auto v = ParseNumber(text);
  return v && *v == 0.0;
}

}  // namespace

GasTable::Field GasTable::FieldOf(int column) {
  // Column 0 and below are the number; others map by their place within the entry, places 6 to 13
  // all being coefficients.
  if (column <= 0) return Field::Number;
  switch (FieldIndex(column)) {
    case 0: return Field::Name;
    case 1: return Field::FullScale;
    case 2: return Field::Digit;
    case 3: return Field::Unit;
    case 4: return Field::Volt;
    case 5: return Field::Ratio;
    default: return Field::Coefficient;
  }
}

const std::vector<std::string>& GasTable::UnitChoices() {
  static const std::vector<std::string> units = {"VOL%", "%LEL", "ppm", "ppb"};
  return units;
}

bool GasTable::NameTextOk(std::string_view text) { return text.size() <= kNameWidth && IsNameText(text); }

GasTable::GasTable(const clsInstrument& record) {
  const std::vector<std::string> headings = Headings();
  cell(0, 0) = headings[0];
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < kFieldColumns; ++k) cell(0, FirstColumn(side) + k) = headings[static_cast<std::size_t>(k + 1)];
  for (int row = 1; row < kUserRow; ++row) {
    cell(row, 0) = std::to_string(row);
    for (int side = 0; side < 2; ++side) {
      // Row r shows library entry r on the left and r + 15 on the right: row 3 gives entries 3 and
      // 18.
      const auto shown = Shown(LibraryEntry(record, row + side * 15));
      for (int k = 0; k < kFieldColumns; ++k) cell(row, FirstColumn(side) + k) = shown[static_cast<std::size_t>(k)];
    }
  }
  cell(kUserRow, 0) = "201";
  for (int side = 0; side < 2; ++side) {
    const auto shown = Shown(UserEntry(record, side));
    for (int k = 0; k < kFieldColumns; ++k) cell(kUserRow, FirstColumn(side) + k) = shown[static_cast<std::size_t>(k)];
  }
  // Names are trimmed and blanks skipped, matching the trimmed text that check compares.
  for (int i = 1; i <= 30; ++i) {
    const std::string name = Trim(record.LI_Name(i));
    if (!name.empty()) libraryNames_.push_back(name);
  }
}

const std::string& GasTable::Cell(int row, int column) const {
  return cells_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

bool GasTable::Red(int row, int column) const {
  return row == kUserRow && red_.at(static_cast<std::size_t>(column));
}

int GasTable::FirstRed() const {
  for (int c = 0; c < kColumns; ++c)
    if (red_[static_cast<std::size_t>(c)]) return c;
  return -1;
}

// Each accepting branch fills `rewritten`; a refusal leaves it untouched and Edit then changes
// nothing. The Number column is refused with no reason.
EditResult GasTable::check(int column, std::string_view text, std::string& rewritten) const {
  const auto refuse = [](std::string reason) { return EditResult{false, std::move(reason)}; };
  const std::string trimmed = Trim(text);
  switch (FieldOf(column)) {
    case Field::Number: return refuse({});
    case Field::Name: {
      // Length and characters are checked on the untrimmed text, while the duplicate test uses the
      // trimmed one and lets an empty name through.
      if (!NameTextOk(text)) return refuse(LoadText(5584, {std::to_string(kNameWidth)}));
      // A user gas may not take the name of any library gas.
      if (!trimmed.empty() && std::find(libraryNames_.begin(), libraryNames_.end(), trimmed) != libraryNames_.end())
        return refuse(LoadText(5588, {trimmed}));
      rewritten = std::string(text);
      return {true, {}};
    }
    case Field::FullScale: {
      const auto v = ParseNumber(text);
      if (!v || !SingleFromDouble(*v)) return refuse(LoadText(5587));
      // The decimals come from the same side's resolution cell (field 2): with resolution "0.05",
      // a full scale typed as "100" becomes "100.00".
      const int decimals = DecimalPlaces(Cell(kUserRow, FirstColumn(SideOf(column)) + 2));
      rewritten = Decimals(*v, decimals);
      return {true, {}};
    }
    case Field::Digit: {
      const auto v = ParseNumber(text);
      // Here the decimals come from the typed text itself, so "0.50" keeps two places; more than
      // nine are refused.
      const int decimals = DecimalPlaces(trimmed);
      if (!v || decimals > kMaxDecimals || !SingleFromDouble(*v)) return refuse(LoadText(5589));
      rewritten = Decimals(*v, decimals);
      // A resolution that is not above zero once formatted, such as "0.000" or "-1", is refused.
      if (!(*ParseNumber(rewritten) > 0.0)) return refuse(LoadText(5589));
      return {true, {}};
    }
    case Field::Unit: {
      // Beyond the four UnitChoices, "vol%" and "%" are accepted too; the trimmed text is kept as
      // typed.
      static const std::vector<std::string> accepted = {"%LEL", "vol%", "VOL%", "%", "ppm", "ppb"};
      if (std::find(accepted.begin(), accepted.end(), trimmed) == accepted.end())
        return refuse(LoadText(5585, {"%LEL, vol%, VOL%, %, ppm, ppb"}));
      rewritten = trimmed;
      return {true, {}};
    }
    case Field::Volt: {
      const auto v = ToLong(text);
      // Only 1 to 65535 is taken, and the cell holds std::to_string of the value rather than the
      // typed text.
      if (!v || *v < 1 || *v > 65535) return refuse(LoadText(5586, {"1", "65535"}));
      rewritten = std::to_string(*v);
      return {true, {}};
    }
    case Field::Ratio: {
      const auto v = ToLong(text);
      // The ratio takes any integer ToLong accepts, with no range.
      if (!v) return refuse(LoadText(5587));
      rewritten = std::to_string(*v);
      return {true, {}};
    }
    case Field::Coefficient: {
      const auto v = ParseNumber(text);
      // A coefficient is never refused: text that does not parse becomes 0.00000000.
      rewritten = FormatNumber(v ? *v : 0.0, kCoefficientPattern);
      return {true, {}};
    }
  }
  return refuse({});
}

EditResult GasTable::Edit(int column, std::string_view text) {
  // Only columns 1 to 28 pass, and the row is always the user row.
  if (!Editable(kUserRow, column)) return {false, {}};
  std::string rewritten;
  EditResult result = check(column, text, rewritten);
  if (!result.accepted) return result;
  cell(kUserRow, column) = rewritten;
  const int side = SideOf(column);
  switch (FieldOf(column)) {
    case Field::Name:
      // Both user entries carry one name.
      cell(kUserRow, FirstColumn(1 - side)) = rewritten;
      break;
    case Field::Digit: {
      // The full scale follows the resolution's decimals.
      std::string& fullScale = cell(kUserRow, FirstColumn(side) + 1);
      // The full scale is reformatted with the new resolution's decimals: resolution "0.1" turns
      // "100.00" into "100.0".
      if (const auto v = ParseNumber(fullScale)) fullScale = Decimals(*v, DecimalPlaces(rewritten));
      break;
    }
    default: break;
  }
  // red_ starts all false in the constructor, so marks come only from accepted edits.
  checkRanges();
  return result;
}

// The first range whose a, b and c are all 0 is marked; the others wait
// until it is mended.
void GasTable::checkRanges() {
  red_.fill(false);
  // Columns 7 and 11 are the a, b and c of the left entry's two ranges (fields 6 and 10), 21 and
  // 25 those of the right one; the search stops at the first all-zero range, so at most three
  // cells are red.
  for (int first : {7, 11, 21, 25}) {
    if (IsZero(Cell(kUserRow, first)) && IsZero(Cell(kUserRow, first + 1)) && IsZero(Cell(kUserRow, first + 2))) {
      for (int c = first; c < first + 3; ++c) red_[static_cast<std::size_t>(c)] = true;
      return;
    }
  }
}

void GasTable::ApplyTo(clsInstrument& r) const {
  for (int side = 0; side < 2; ++side) {
    const int first = FirstColumn(side);
    const auto at = [&](int k) -> const std::string& { return Cell(kUserRow, first + k); };
    // Text that does not parse, or does not fit a float, becomes 0.
    const auto single = [](const std::string& text) { return SingleFromDouble(ParseNumber(text).value_or(0)).value_or(0); };
    const Entry now = UserEntry(r, side);
    const auto shown = Shown(now);
    if (at(0) != now.name) r.setLS_Name(side, at(0));
    if (at(1) != shown[1]) r.setLS_FullScale(side, single(at(1)));
    if (at(2) != shown[2]) {
      // A changed resolution also sets the point to its decimal count, the same count its full
      // scale cell was formatted with.
      r.setLS_Digit(side, single(at(2)));
      r.setLS_Point(side, DecimalPlaces(at(2)));
    }
    if (at(3) != now.unit) r.setLS_Unit(side, at(3));
    // Volt and ratio are set only when the cell's text differs from the shown form and the value
    // itself differs from the record's.
    if (const auto volt = ToLong(at(4)); at(4) != shown[4] && volt && *volt != now.volt) r.setLS_elem_vol(side, *volt);
    if (const float ratio = single(at(5)); at(5) != shown[5] && ratio != now.ratio) r.setLS_Ratio(side, ratio);
    using Setter = void (clsInstrument::*)(int, double);
    static constexpr Setter kSetters[8] = {
        &clsInstrument::setLS_Linear1_a, &clsInstrument::setLS_Linear1_b, &clsInstrument::setLS_Linear1_c,
        &clsInstrument::setLS_Linear1_d, &clsInstrument::setLS_Linear2_a, &clsInstrument::setLS_Linear2_b,
        &clsInstrument::setLS_Linear2_c, &clsInstrument::setLS_Linear2_d};
    for (int k = 0; k < 8; ++k) {
      if (at(6 + k) == shown[static_cast<std::size_t>(6 + k)]) continue;
      // Taken out first: g++ 12's bounds check misreads a subscript inside a member-pointer call.
      const Setter set = kSetters[k];
      (r.*set)(side, ParseNumber(at(6 + k)).value_or(0));
    }
  }
}

}  // namespace kv::app
